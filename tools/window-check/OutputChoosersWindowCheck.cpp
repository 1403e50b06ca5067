// output-choosers-window: the two choosers of the title area in the program's real window with
// real pointer events (XTest), at 1280 and 440 px, the window placed below the screen's top so
// that a menu reaching over its title shows.
//   routes: a sound server of three outputs (the stand-in libpulse's scripted server, loaded in
//     libpulse's place; ALSA's "default" the capture device). The route button is a picture with
//     its words as tooltip; its menu lists the server's outputs by their descriptions, the
//     current one marked, inside the window; a click on another makes it the server's default,
//     and the menu opened again marks it. An imported song played: now playing's output badge,
//     the Device row of its information panel (turned by a click on the artwork) and the docked
//     panel's badge name the chosen output as the desktop does.
//   renderers: the UPnP peer rig's renderer with a name far longer than a narrow window. The
//     renderer button's menu stays inside the window; this computer is named as such, marked as
//     the current output; the long name is cut, scrolls under the resting pointer and shows whole
//     as its tooltip.
//   output-choosers-window routes|renderers [--out DIR]   (ctest runs both with xvfb-run, in
//     English and in Japanese; renderers as root)
// Exit status 0 when every step holds, 77 when the peers cannot run here or the X server offers
// no XTest (the reason on stderr).
#include <dlfcn.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>
#include <X11/keysym.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "UPnPPeerRig.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayMusicInfoView.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/FormFactor.h"
#include "platform/LocalizedString.h"
#include "platform/SoundServerWatch.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "output-choosers-window";
// The imported song played while the outputs are chosen: long enough to last the check.
constexpr const char* kSong = "Harbour Tone";
constexpr uint32_t kSongFrames = 44100 * 240;
constexpr const char* kLongName =
    "Living Room Stereo Renderer With An Extremely Long Friendly Name For Testing Purposes";
// Where the window stands: below the screen's top, so a menu reaching over its title is seen.
constexpr QPoint kWindowAt{60, 120};

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The stand-in server's controls, from the copy the program loads.
struct FakeServer {
  void (*reset)() = nullptr;
  void (*addSink)(const char*, int, const char*) = nullptr;
  void (*describe)(const char*, const char*) = nullptr;
  void (*setDefault)(const char*) = nullptr;
  const char* (*chosen)() = nullptr;

  explicit FakeServer(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "fake_pulse_reset"));
    addSink = reinterpret_cast<void (*)(const char*, int, const char*)>(dlsym(handle, "fake_pulse_add_sink"));
    describe = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(handle, "fake_pulse_describe_sink"));
    setDefault = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "fake_pulse_set_default"));
    chosen = reinterpret_cast<const char* (*)()>(dlsym(handle, "fake_pulse_default_set_by_client"));
  }
  bool ok() const { return reset && addSink && describe && setDefault && chosen; }
};

struct Sink {
  const char* name;
  const char* description;
  int flags;
};
constexpr int kHardware = 0x0004, kNetwork = 0x0008;
constexpr Sink kSinks[] = {
    {"alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Speakers", kHardware},
    {"alsa_output.usb-Headset-00.analog-stereo", "USB Headphones", kHardware},
    {"tunnel.studio.local.alsa_output", "Studio Receiver on studio.local", kNetwork},
};

QMenu* openMenu() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) return menu;
  return nullptr;
}

// The shown button of the title area named `outlet`.
QToolButton* titleButton(MainWindow& window, const char* outlet) {
  for (auto* button : window.findChildren<QToolButton*>(QString::fromLatin1(outlet)))
    if (button->isVisible()) return button;
  return nullptr;
}

std::string placeWindow(MainWindow& window, int width) {
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  window.move(kWindowAt);
  if (!waitFor([&] { return window.geometry().topLeft() == kWindowAt; }, std::chrono::seconds(10)))
    return "the window did not move below the screen's top";
  // Moved by the program without a window manager, it is no longer the active one.
  window.activateWindow();
  if (!waitFor([&] { return QApplication::activeWindow() == &window; }, std::chrono::seconds(10)))
    return "the window did not become the active one again";
  windowcheck::settle();
  return "";
}

// The button a picture with `words` as its tooltip, shown when the pointer rests on it.
std::string pictureButtonFaults(windowcheck::Hands& hands, QToolButton& button, const QString& words) {
  if (button.icon().isNull() || !button.text().isEmpty())
    return "the button shows the text \"" + button.text().toStdString() + "\", not a picture";
  if (button.toolTip() != words || button.accessibleName() != words)
    return "the button's tooltip reads \"" + button.toolTip().toStdString() + "\", not \"" + words.toStdString() + "\"";
  hands.moveTo(button.mapToGlobal(button.rect().center()));
  if (!waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == words; }, std::chrono::seconds(10))) {
    QWidget* under = QApplication::widgetAt(button.mapToGlobal(button.rect().center()));
    return "resting on the button shows no tooltip \"" + words.toStdString() + "\" (under the pointer: " +
           (under ? under->metaObject()->className() + std::string(" ") + under->objectName().toStdString() : "nothing") +
           ", active window: " + (QApplication::activeWindow() ? "yes" : "none") + ")";
  }
  return "";
}

// Opens the button's menu with a click; nullptr when none shows.
QMenu* openFrom(windowcheck::Hands& hands, QToolButton& button) {
  hands.click(&button);
  QMenu* menu = nullptr;
  waitFor([&] {
    menu = openMenu();
    return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
  });
  windowcheck::settle();
  return menu;
}

std::string closeMenu(windowcheck::Hands& hands) {
  hands.key(XK_Escape);
  if (!waitFor([] { return openMenu() == nullptr; }, std::chrono::seconds(10))) return "Escape did not close the menu";
  return "";
}

// The menu inside the window (not over its title, not past its sides).
std::string insideFaults(QMenu& menu, MainWindow& window) {
  const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
  const QRect at = menu.geometry();
  if (!inside.contains(at))
    return "the menu stands at " + std::to_string(at.left()) + "," + std::to_string(at.top()) + " " +
           std::to_string(at.width()) + "x" + std::to_string(at.height()) + ", outside the window's " +
           std::to_string(inside.left()) + "," + std::to_string(inside.top()) + " " + std::to_string(inside.width()) + "x" +
           std::to_string(inside.height());
  return "";
}

std::vector<QString> entries(QMenu& menu) {
  std::vector<QString> texts;
  for (QAction* action : menu.actions())
    if (!action->isSeparator()) texts.push_back(windowcheck::plain(action->text()));
  return texts;
}

QAction* entry(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (!action->isSeparator() && windowcheck::plain(action->text()) == text) return action;
  return nullptr;
}

bool marked(const QAction& action) { return action.font().bold(); }

std::string routesAt(windowcheck::Hands& hands, MainWindow& window, FakeServer& server, int width, int choice,
                     const QString& out, const std::string& tag) {
  if (std::string wrong = placeWindow(window, width); !wrong.empty()) return wrong;
  QToolButton* button = nullptr;
  if (!waitFor([&] { return (button = titleButton(window, "oVolumeView")) != nullptr; }, std::chrono::seconds(30)))
    return "no route button shows in the title with three outputs on the sound server";
  if (std::string wrong = pictureButtonFaults(hands, *button, ui::Strings::ids("IDS_LBL_SETTING_OUTPUT_HEADER"));
      !wrong.empty())
    return "the route button: " + wrong;
  windowcheck::screenshot(out, ("routes-button-" + tag + "-" + std::to_string(width)).c_str());
  QMenu* menu = openFrom(hands, *button);
  if (!menu) return "a click on the route button opened no menu";
  const std::vector<QString> expected{windowcheck::plain(ui::Strings::ids("IDS_BTN_CANCEL")), kSinks[0].description,
                                      kSinks[1].description, kSinks[2].description};
  if (entries(*menu) != expected) {
    std::string shown;
    for (const QString& text : entries(*menu)) shown += " \"" + text.toStdString() + "\"";
    return "the route menu lists" + shown + ", not the sound server's three outputs";
  }
  if (std::string wrong = insideFaults(*menu, window); !wrong.empty()) return "the route menu: " + wrong;
  windowcheck::screenshot(out, ("routes-menu-" + tag + "-" + std::to_string(width)).c_str());
  // The current output marked, the others not.
  const std::string current = server.chosen()[0] ? server.chosen() : kSinks[0].name;
  for (const Sink& sink : kSinks) {
    QAction* action = entry(*menu, sink.description);
    if (marked(*action) != (current == sink.name))
      return std::string("\"") + sink.description + "\" is " + (marked(*action) ? "" : "not ") + "marked as the current output";
  }
  QAction* chosen = entry(*menu, kSinks[choice].description);
  hands.click(menu, menu->actionGeometry(chosen).center());
  if (!waitFor([&] { return std::strcmp(server.chosen(), kSinks[choice].name) == 0; }, std::chrono::seconds(20)))
    return std::string("choosing \"") + kSinks[choice].description + "\" did not make it the sound server's default (it is \"" +
           server.chosen() + "\")";
  if (!waitFor([] { return openMenu() == nullptr; }, std::chrono::seconds(10))) return "the route menu stayed after a choice";
  // The choice kept: the menu opened again marks it.
  QMenu* again = nullptr;
  if (!waitFor(
          [&] {
            if (QMenu* shown = openMenu()) {
              const bool done = entry(*shown, kSinks[choice].description) && marked(*entry(*shown, kSinks[choice].description));
              if (done) again = shown;
              if (!done) closeMenu(hands);
              return done;
            }
            openFrom(hands, *button);
            return false;
          },
          std::chrono::seconds(30)))
    return std::string("the route menu opened again does not mark \"") + kSinks[choice].description + "\"";
  windowcheck::screenshot(out, ("routes-kept-" + tag + "-" + std::to_string(width)).c_str());
  if (std::string wrong = closeMenu(hands); !wrong.empty()) return wrong;
  std::printf("%s: %d px: the route button's menu lists the three outputs inside the window; \"%s\" chosen and kept\n",
              kWho, width, kSinks[choice].description);
  return "";
}

// The song's now playing in front: as it starts, from the docked panel's artwork in the wide
// layout, from the mini player's song in the narrow one. "" once it shows.
std::string openNowPlaying(windowcheck::Hands& hands, MainWindow& window) {
  if (windowcheck::visible<MusicViewController>(window)) return "";
  if (shell::isPad()) return windowcheck::openNowPlayingByArtwork(hands, window);
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* {
        for (auto* button : window.findChildren<QPushButton*>(QStringLiteral("oPlayInfoSongArea")))
          if (button->isVisible()) return button;
        return nullptr;
      }))
    return "the mini player's song could not be clicked";
  if (!waitFor([&] { return windowcheck::visible<MusicViewController>(window) != nullptr; }))
    return "the mini player's song did not open now playing";
  return "";
}

// The Device row of now playing's information panel.
std::string deviceRow(MusicViewController& music) {
  for (const auto& section : music.playMusicInfoView()->dataSource())
    for (const auto& row : section.rows)
      if (row.title == "IDS_LBL_PLAYMUSICINFO_ROW_DEVICE") return row.value;
  return "<no Device row>";
}

// After `description` was chosen in the route menu: now playing (its song clicked when `start`)
// names it in its output badge beside the meter, and its information panel, turned by a
// click on the artwork, in its Device row; the docked panel's badge too. Now playing is closed
// again at the end. "" when they do.
std::string namedAt(windowcheck::Hands& hands, MainWindow& window, const std::string& description, int width, bool start,
                    const QString& out, const std::string& tag) {
  if (auto* panel = windowcheck::dockedPlayerPanel(window)) {
    QLabel* badge = nullptr;
    for (auto* label : panel->findChildren<QLabel*>(QStringLiteral("oOutputLbl")))
      if (label->isVisible()) badge = label;
    if (!badge || !waitFor([&] { return badge->text().toStdString() == description; }, std::chrono::seconds(20)))
      return "the docked panel's output badge reads \"" + (badge ? badge->text().toStdString() : std::string()) +
             "\", not the chosen \"" + description + "\"";
  }
  if (start) {
    if (std::string wrong = windowcheck::clickFirstImportedSong(hands, window, kSong, kWho); !wrong.empty()) return wrong;
    // A clicked song opens now playing, sliding in over the panel.
    if (!waitFor([&] { return windowcheck::visible<MusicViewController>(window) != nullptr; }, std::chrono::seconds(30)))
      return "the clicked song did not open now playing";
  }
  if (std::string wrong = openNowPlaying(hands, window); !wrong.empty()) return wrong;
  MusicViewController* music = windowcheck::visible<MusicViewController>(window);
  if (!waitFor([&] { return music->outputBadgeText().toStdString() == description && deviceRow(*music) == description; },
               std::chrono::seconds(20)))
    return "now playing names the output \"" + music->outputBadgeText().toStdString() + "\" in its badge and \"" +
           deviceRow(*music) + "\" in its Device row, not the chosen \"" + description + "\"";
  windowcheck::settle();
  windowcheck::screenshot(out, ("routes-badge-" + tag + "-" + std::to_string(width)).c_str());
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return music->findChild<QWidget*>(QStringLiteral("oArtworkBtn")); }) ||
      !waitFor([&] { return music->showInfo() && music->infoTurn() < 0; }))
    return "a click on the artwork did not turn now playing to its information";
  windowcheck::settle();
  windowcheck::screenshot(out, ("routes-device-row-" + tag + "-" + std::to_string(width)).c_str());
  // Back to the artwork, and now playing closed, so the title's route button shows again.
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return music->playMusicInfoView(); }) ||
      !waitFor([&] { return !music->showInfo() && music->infoTurn() < 0; }))
    return "a click on the information did not turn now playing back";
  if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
  std::printf("%s: %d px: now playing names \"%s\" in its badge and Device row\n", kWho, width, description.c_str());
  return "";
}

// What the X screen shows of an entry of the menu.
QImage seen(QMenu& menu, QAction& action) {
  const QRect box = menu.actionGeometry(&action);
  const QPoint at = menu.mapToGlobal(box.topLeft());
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), box.width(), box.height()).toImage();
}

std::string renderersAt(windowcheck::Hands& hands, MainWindow& window, int width, const QString& out, const std::string& tag) {
  if (std::string wrong = placeWindow(window, width); !wrong.empty()) return wrong;
  QToolButton* button = nullptr;
  if (!waitFor([&] { return (button = titleButton(window, "oDLNABtn")) != nullptr; }, std::chrono::seconds(120)))
    return "no renderer button shows in the title with a renderer on the network";
  if (std::string wrong = pictureButtonFaults(hands, *button, ui::Strings::ids("IDS_LBL_DIALOG_NETWORKDEVICE_UPDATE_PLAYER"));
      !wrong.empty())
    return "the renderer button: " + wrong;
  QMenu* menu = nullptr;
  const QString computer = QString::fromStdString(platform::localizedString("IDS_LBL_STORAGESTATUS_HEADER_INTERNAL"));
  // The renderer is listed once found; the menu is opened until it is.
  if (!waitFor(
          [&] {
            if (QMenu* shown = openMenu()) {
              if (entries(*shown).size() >= 3) {
                menu = shown;
                return true;
              }
              closeMenu(hands);
            }
            openFrom(hands, *button);
            return false;
          },
          std::chrono::seconds(60)))
    return "the renderer menu never listed the renderer";
  const std::vector<QString> shown = entries(*menu);
  if (shown[1] != computer) return "the renderer menu names this computer \"" + shown[1].toStdString() + "\"";
  QAction* here = entry(*menu, computer);
  if (!here->property("destructive").toBool()) return "this computer, the current output, is not marked";
  if (std::string wrong = insideFaults(*menu, window); !wrong.empty()) return "the renderer menu: " + wrong;
  windowcheck::screenshot(out, ("renderers-menu-" + tag + "-" + std::to_string(width)).c_str());
  QAction* renderer = menu->actions().value(2);
  const QString text = windowcheck::plain(renderer->text());
  const bool cut = text != QString::fromLatin1(kLongName);
  if (cut && !text.endsWith(QChar(0x2026))) return "the renderer's name is cut without an ellipsis: \"" + text.toStdString() + "\"";
  if (width <= 440 && !cut) return "the renderer's name stands whole in a 440 px window";
  if (cut) {
    const QImage resting = seen(*menu, *renderer);
    hands.moveTo(menu->mapToGlobal(menu->actionGeometry(renderer).center()));
    if (!waitFor(
            [&] {
              windowcheck::settle();
              return seen(*menu, *renderer) != resting;
            },
            std::chrono::seconds(20)))
      return "the renderer's cut name does not scroll under the pointer";
    if (!waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == QString::fromLatin1(kLongName); },
                 std::chrono::seconds(10)))
      return "the renderer's cut name shows no tooltip with it whole (it shows \"" + QToolTip::text().toStdString() + "\")";
    windowcheck::screenshot(out, ("renderers-tooltip-" + tag + "-" + std::to_string(width)).c_str());
  }
  if (std::string wrong = closeMenu(hands); !wrong.empty()) return wrong;
  std::printf("%s: %d px: the renderer menu stands inside the window, this computer named and marked, the long name %s\n",
              kWho, width, cut ? "cut, scrolling and whole in its tooltip" : "whole");
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "routes" && mode != "renderers") {
    std::fprintf(stderr, "usage: %s routes|renderers [--out DIR]\n", kWho);
    return 2;
  }
  // The mode first, then what every check takes.
  char* rest[] = {argv[0], argc > 3 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr};
  const QString out = windowcheck::outFolder(argc - 1, rest);
  const std::string tag = platform::preferredLanguage();
  std::optional<UPnPPeerRig> rig;
  if (mode == "renderers") {
    // First, before any thread: this thread moves into the rig's network, and every thread the
    // program makes (the UPnP stack's among them) follows it there.
    rig.emplace(2, kLongName);
    if (!rig->available()) {
      std::fprintf(stderr, "%s: SKIPPED: %s\n", kWho, rig->why().c_str());
      return windowcheck::kSkipped;
    }
    ::setenv("ORVALO_NET_INTERFACE", UPnPPeerRig::kAppInterface, 1);
  }
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  std::optional<windowcheck::CaptureDevice> device;
  const std::string library = std::string(ORVALO_BINARY_DIR) + "/tests/platform/libfakepulse.so";
  std::optional<FakeServer> server;
  if (mode == "routes") {
    server.emplace(library);
    if (!server->ok()) return fail("cannot load the stand-in sound server " + library);
    server->reset();
    for (const Sink& sink : kSinks) {
      server->addSink(sink.name, sink.flags, nullptr);
      server->describe(sink.name, sink.description);
    }
    server->setDefault(kSinks[0].name);
    platform::SoundServerWatch::setLibrary(library);
    // The server's socket in the runtime folder; ALSA's "default" the capture pipe.
    if (!windowcheck::pretendPulseAudio(std::filesystem::path(home.root()) / "run")) return fail("cannot make the runtime folder");
    device.emplace(home.root(), "default", 8, 44100.0);
    if (!device->ok()) return fail("cannot open the capture pipe");
    device->setOpen(true);
    const auto folder = home.documents() / "Harbour";
    std::filesystem::create_directories(folder);
    if (!windowcheck::writeFlac(folder / "tone.flac", {{"TITLE", kSong}, {"ALBUM", "Harbour"}, {"ARTIST", "Northgate"}},
                                44100, 16, kSongFrames, windowcheck::quietSample))
      return fail("cannot write the song");
  }
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) -> std::string {
    if (mode == "routes") {
      // A narrow window chooses the network output, a wide one the headphones.
      if (std::string wrong = routesAt(hands, window, *server, 1280, 1, out, tag); !wrong.empty()) return "1280 px: " + wrong;
      if (std::string wrong = namedAt(hands, window, kSinks[1].description, 1280, true, out, tag); !wrong.empty())
        return "1280 px: " + wrong;
      if (std::string wrong = routesAt(hands, window, *server, 440, 2, out, tag); !wrong.empty()) return "440 px: " + wrong;
      if (std::string wrong = namedAt(hands, window, kSinks[2].description, 440, false, out, tag); !wrong.empty())
        return "440 px: " + wrong;
      return "";
    }
    for (int width : {440, 1280})
      if (std::string wrong = renderersAt(hands, window, width, out, tag); !wrong.empty())
        return std::to_string(width) + " px: " + wrong;
    return "";
  });
}
