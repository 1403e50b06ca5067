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

}  // namespace
