// The title bar's route button lists this computer's sound outputs, the current one marked, and
// a choice makes the chosen output the preferred one.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <memory>

#include "app/OutputRouteSheet.h"
#include "fakes/FakeAudioBackend.h"
#include "platform/AudioSession.h"
#include "ui/stores/Strings.h"

namespace {

platform::AudioPort port(const char* name, platform::AudioPortType type, const char* uid) {
  platform::AudioPort p;
  p.name = p.product = name;
  p.type = type;
  p.uid = uid;
  p.pcmName = "null";
  return p;
}

TEST(OutputRouteSheet, ListsTheOutputsAndAChoiceBecomesThePreferredOne) {
  auto owned = std::make_unique<FakeAudioBackend>();
  FakeAudioBackend* backend = owned.get();
  platform::AudioSession session(std::move(owned));
  backend->setPorts({port("Desk DAC", platform::AudioPortType::UsbAudio, "usb:0a12:0001:someone:Desk DAC:0001:0"),
                     port("Headphones", platform::AudioPortType::Headphones, "headphones:front")});
  backend->emitChange();
  session.setPreferredOutput("");
  const auto route = session.currentRouteOutputs();
  ASSERT_EQ(route.size(), 1u);

  struct Case {
    int index;
    std::string preferred;  // after the choice
  } const cases[] = {
      {outputroute::kCancelIndex, ""},
      {-1, ""},  // closed without a choice
      {route.front().uid == "headphones:front" ? 2 : 1, ""},  // the current output: nothing changes
      {2, "headphones:front"},
      {1, "usb:0a12:0001:someone:Desk DAC:0001:0"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QMenu> menu(outputroute::sheet(session).buildMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), ui::Strings::ids("IDS_BTN_CANCEL"));
    EXPECT_EQ(actions[1]->text(), "Desk DAC");
    EXPECT_EQ(actions[2]->text(), "Headphones");
    const auto current = session.currentRouteOutputs().front().uid;
    EXPECT_EQ(actions[1]->font().bold(), current == "usb:0a12:0001:someone:Desk DAC:0001:0");
    EXPECT_EQ(actions[2]->font().bold(), current == "headphones:front");
    if (c.index >= 0) actions[c.index]->trigger();
    EXPECT_EQ(session.preferredOutput(), c.preferred) << c.index;
    if (!c.preferred.empty()) backend->emitChange();
  }
  session.setPreferredOutput("");
}

// The sound server's port stands for the server's outputs by their desktop names; a choice makes
// the chosen one the server's default (and the server's port the session's output, when a card
// of its own was chosen before).
TEST(OutputRouteSheet, ListsTheSoundServersOutputsAndAChoiceMakesItTheDefault) {
  auto owned = std::make_unique<FakeAudioBackend>();
  FakeAudioBackend* backend = owned.get();
  platform::AudioSession session(std::move(owned));
  backend->setPorts({port("PulseAudio", platform::AudioPortType::SoundServer, "alsa:default"),
                     port("Desk DAC", platform::AudioPortType::UsbAudio, "usb:desk")});
  backend->setSoundServerOutputs({{"speakers", "Built-in Speakers", false, true},
                                  {"usb_headphones", "USB Headphones", false, false},
                                  {"tunnel.studio", "Studio (network)", true, false}});
  session.setPreferredOutput("usb:desk");
  backend->emitChange();

  auto titles = [&] {
    std::vector<std::string> shown;
    std::vector<bool> marked;
    for (const auto& row : outputroute::rows(session)) {
      shown.push_back(row.title);
      marked.push_back(row.current);
    }
    return std::make_pair(shown, marked);
  };
  const std::vector<std::string> expected{"Built-in Speakers", "USB Headphones", "Studio (network)", "Desk DAC"};
  EXPECT_EQ(titles().first, expected);
  // The card plays: no server output is marked.
  EXPECT_EQ(titles().second, (std::vector<bool>{false, false, false, true}));

  std::unique_ptr<QMenu> menu(outputroute::sheet(session).buildMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 5);
  menu->actions()[2]->trigger();  // USB Headphones
  EXPECT_EQ(session.preferredOutput(), "alsa:default");
  backend->emitChange();
  EXPECT_EQ(titles().second, (std::vector<bool>{false, true, false, false}));

  // The current one chosen again changes nothing; another server output moves the default only.
  outputroute::choose(session, outputroute::rows(session)[1]);
  outputroute::choose(session, outputroute::rows(session)[2]);
  EXPECT_EQ(session.preferredOutput(), "alsa:default");
  EXPECT_EQ(titles().second, (std::vector<bool>{false, false, true, false}));

  // Without a server's answer the port is one entry, by the server's name.
  backend->setSoundServerOutputs({});
  EXPECT_EQ(outputroute::rows(session).size(), 2u);
  session.setPreferredOutput("");
}

}  // namespace
