// equalizer-window: a user's own equaliser curve survives a restart, checked in a real window
// with real pointer and key events (XTest). Two runs over the same home:
//   equalizer-window save HOME [--out DIR]   plays a song, opens the equaliser from now
//       playing's menu, switches it on, drags the 1 kHz band of the graphic tab up, saves the
//       curve as "My Curve" by typing the name into the save dialog (the equaliser stays on),
//       and quits;
//   equalizer-window check HOME [--out DIR]  starts again, opens the equaliser the same way and
//       checks that "My Curve" is stored, listed and the selected preset, the equaliser on.
// The program is started as main() starts it (its appearance, services and screens). Run under
// X (xvfb-run -a -s "-screen 0 1600x1000x24"). Exit status 0 when every step holds,
// 77 when the X server lacks what the check needs.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/model/BaseMediaItem.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/nowplaying/MusicViewController.h"
#include "settings/presets/EqualizerManager.h"
#include "settings/ui/equalizer/EqualizerDialogs.h"
#include "settings/ui/equalizer/EqualizerTabViewController.h"
#include "shell/FormFactor.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

#include "Hands.h"

// Key names only (Xlib's own header is kept out: its macros clash with Qt's names).
#include <X11/keysym.h>

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr const char* kCurveName = "My Curve";
constexpr int kSkip = 77;

int fail(const char* what) {
  std::fprintf(stderr, "equalizer-window: FAILED: %s\n", what);
  return 1;
}

// Thirty seconds of a quiet tone: long enough to be playing through every step.
bool writeSong(const std::string& path) {
  return windowcheck::writeFlac(
      path, {{"TITLE", "Level Ground"}, {"ALBUM", "Flat Country"}, {"ARTIST", "Northgate"}, {"TRACKNUMBER", "1"}},
      kRateHz, 16, 30 * kRateHz, windowcheck::quietSample);
}

using windowcheck::waitFor;

using windowcheck::Hands;

template <typename Screen>
Screen* visible(QWidget& root) {
  for (Screen* screen : root.findChildren<Screen*>())
    if (screen->isVisible()) return screen;
  return nullptr;
}

template <typename W>
W* visibleNamed(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    for (W* w : top->findChildren<W*>(name))
      if (w->isVisible()) return w;
  return nullptr;
}

bool clickRow(Hands& hands, shell::OvTableViewController* list, ui::IndexPath path) {
  if (!list || !list->isVisible()) return false;
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return false;
  view->scrollTo(index);
  ui::settle();
  const QRect rect = view->visualRect(index);
  if (!rect.isValid() || !view->viewport()->rect().contains(rect.center())) return false;
  hands.click(view->viewport(), rect.center());
  return true;
}

// The whole X screen, as a user sees it.
void capture(const QString& out, const char* name) {
  if (out.isEmpty()) return;
  ui::settle();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen->grabWindow(0).save(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG");
}

// From the library tab to the song playing and now playing showing it.
MusicViewController* playTheSong(Hands& hands, MainWindow& window) {
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  // The Music folder is indexed after the launch; the library tab then shows it.
  if (!waitFor([&] { return platform::UserDefaults::standard().integerForKey(kLibrarySelectedDeviceTypeKey, -1) == 0; }))
    return nullptr;
  hands.click(window.tabs()->itemButton(TabTypeLibrary));
  screens::OvLibraryViewController* categories = nullptr;
  if (!waitFor([&] { return (categories = visible<screens::OvLibraryViewController>(window)) != nullptr; })) return nullptr;
  const auto& rows = categories->oServiceFeaturesArray();
  const int albumsRow = int(std::find(rows.begin(), rows.end(), int64_t(FeatureTypeAlbum)) - rows.begin());
  if (!waitFor([&] { return clickRow(hands, categories, {0, albumsRow}); })) return nullptr;
  screens::OvAlbumListViewController* albums = nullptr;
  if (!waitFor([&] {
        albums = visible<screens::OvAlbumListViewController>(window);
        return albums && albums->numberOfSections() > 0 && albums->numberOfRows(0) > 0;
      }))
    return nullptr;
  if (!clickRow(hands, albums, {0, 0})) return nullptr;
  screens::OvAlbumViewController* album = nullptr;
  if (!waitFor([&] {
        album = visible<screens::OvAlbumViewController>(window);
        return album && album->numberOfRows(1) == 1;
      }))
    return nullptr;
  if (!clickRow(hands, album, {1, 0})) return nullptr;
  if (!waitFor([&] { return player.selectedMediaItem() && player.isPlaying(); })) return nullptr;
  // Now playing opens from the song's title in the bar at the foot of the list.
  QWidget* title = nullptr;
  if (!waitFor([&] {
        title = nullptr;
        for (QWidget* w : window.findChildren<QWidget*>()) {
          const QVariant text = w->property("text");
          if (w->isVisible() && text.toString() == QStringLiteral("Level Ground") &&
              w->mapTo(&window, QPoint(0, 0)).y() > window.height() / 2)
            title = w;
        }
        auto* dock = window.findChild<shell::PlayerPanelDock*>();
        return title != nullptr || visible<MusicViewController>(window) || (dock && dock->panelArea()->isVisible());
      }))
    return nullptr;
  if (title && !visible<MusicViewController>(window)) hands.click(title);
  // The wide layout shows the song in its docked panel, whose artwork opens now playing.
  if (!title && !visible<MusicViewController>(window)) windowcheck::openNowPlayingFromPanel(window);
  MusicViewController* music = nullptr;
  if (!waitFor([&] {
        music = visible<MusicViewController>(window);
        return music && player.selectedMediaItem() && player.isPlaying();
      }))
    return nullptr;
  return music;
}

// Now playing's settings menu, its equaliser entry, and the equaliser screen it opens.
settingsui::EqualizerTabViewController* openEqualizer(Hands& hands, MusicViewController& music) {
  // In the wide layout the player panel beside the list offers the equaliser itself; where it
  // does not show once the window has settled, the settings menu is the way (not waited for).
  ui::settle();
  QPushButton* panelButton = visibleNamed<QPushButton>(QStringLiteral("oEqualizerBtn"));
  if (panelButton) {
    hands.click(panelButton);
    settingsui::EqualizerTabViewController* screen = nullptr;
    waitFor([&] {
      return (screen = visibleNamed<settingsui::EqualizerTabViewController>(QStringLiteral("EqualizerTabViewController")));
    });
    return screen;
  }
  auto* settings = music.findChild<QPushButton*>(QStringLiteral("oSettingBtn"));
  if (!settings || !waitFor([&] { return settings->isVisible(); })) {
    std::fprintf(stderr, "equalizer-window: now playing shows no settings button\n");
    return nullptr;
  }
  hands.click(settings);
  QMenu* menu = nullptr;
  const QString entry = ui::Strings::ids("IDS_LBL_EQUALIZER_SETTING");
  QAction* action = nullptr;
  if (!waitFor([&] {
        menu = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
          if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) menu = m;
        if (!menu) return false;
        for (QAction* a : menu->actions())
          if (QString(a->text()).remove(QLatin1Char('&')) == entry) action = a;
        return action != nullptr;
      })) {
    std::fprintf(stderr, "equalizer-window: the settings button opened no menu with the equaliser entry\n");
    return nullptr;
  }
  hands.click(menu, menu->actionGeometry(action).center());
  settingsui::EqualizerTabViewController* screen = nullptr;
  waitFor([&] {
    screen = visibleNamed<settingsui::EqualizerTabViewController>(QStringLiteral("EqualizerTabViewController"));
    return screen != nullptr;
  });
  return screen;
}

// The screen slides up into place: a click aimed at it before it stops lands where it was.
bool inPlace(ui::Screen* screen) {
  return waitFor([&] { return screen->isVisible() && screen->appearance() == ui::Screen::Appearance::Appeared; });
}

// A tab button of the equaliser clicked, then its screen current, shown and in place.
bool showTab(Hands& hands, settingsui::EqualizerTabViewController& equalizer, settingsui::EqualizerTabType type,
             const char* outlet) {
  auto* button = equalizer.findChild<QPushButton*>(QString::fromLatin1(outlet));
  if (!button || !waitFor([&] { return button->isVisible() && button->isEnabled(); })) return false;
  hands.click(button);
  auto* tab = qobject_cast<ui::Screen*>(equalizer.viewControllerFromEqualizerType(type));
  return tab && waitFor([&] { return equalizer.selectedEqualizerType() == type && tab->isVisible(); }) && inPlace(tab);
}

// A band's slider, once the row it sits in has its final size (the row is fitted to the area it
// scrolls in after a resize) and the slider lies wholly inside that area.
QSlider* laidOutBand(settingsui::EqualizerTabViewController& equalizer, const char* name) {
  QWidget* editor = equalizer.graphicEditor();
  auto* area = editor->findChild<QScrollArea*>(QStringLiteral("oScrollView"));
  QSlider* slider = nullptr;
  const bool ready = area && waitFor([&] {
    auto* band = editor->findChild<QWidget*>(QString::fromLatin1(name));
    slider = band ? band->findChild<QSlider*>(QStringLiteral("slider")) : nullptr;
    if (!slider || !slider->isVisible() || !area->widget()) return false;
    if (area->widget()->height() < area->viewport()->height()) return false;
    // A narrow window scrolls the band row; the user brings the band into view first.
    area->ensureWidgetVisible(slider, 0, 0);
    const QRect inArea(slider->mapTo(area->viewport(), QPoint(0, 0)), slider->size());
    return slider->height() > 40 && area->viewport()->rect().contains(inArea);
  });
  return ready ? slider : nullptr;
}

// Where the slider's handle is drawn now.
QPoint handleCentre(QSlider* slider) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// The equaliser's own switch and the play controller agree, and say `on`.
bool switchShows(settingsui::EqualizerTabViewController& equalizer, bool on) {
  return waitFor([&] {
    return equalizer.oEqualizerSwitch()->isChecked() == on && MusicPlayManager::sharedManager().equalizerOn() == on;
  });
}

struct Run {
  bool save = false;
  QString out;
  std::string home;
};

int run(const Run& options, int argc, char* argv[]) {
  const std::filesystem::path album = std::filesystem::path(options.home) / "Music" / "Flat Country";
  std::filesystem::create_directories(album);
  if (!std::filesystem::exists(album / "01.flac") && !writeSong((album / "01.flac").string()))
    return fail("cannot write the song");

  // As main() starts the program.
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "equalizer-window: SKIPPED: the X server offers no XTest\n");
    return kSkip;
  }
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  int status = 0;
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    window->raise();
    window->activateWindow();
    MusicViewController* music = playTheSong(hands, *window);
    if (!music) return fail("the song did not play into now playing");
    auto* equalizer = openEqualizer(hands, *music);
    if (!equalizer || !inPlace(equalizer)) {
      capture(options.out, "0-no-equalizer");
      return fail("now playing's menu did not open the equaliser");
    }
    capture(options.out, options.save ? "1-equalizer" : "3-equalizer-restarted");

    if (options.save) {
      // A fresh home starts with the equaliser off; the user switches it on first.
      if (!switchShows(*equalizer, false)) return fail("a fresh home's equaliser is not off");
      hands.click(equalizer->oEqualizerSwitch(), equalizer->oEqualizerSwitch()->rect().center());
      if (!switchShows(*equalizer, true)) return fail("the equaliser switch did not switch the equaliser on");
      if (!showTab(hands, *equalizer, settingsui::EqualizerTabTypeGraphic, "oGraphicBtn"))
        return fail("the graphic tab did not become current");
      QSlider* slider = laidOutBand(*equalizer, "oGainSlider1K");
      if (!slider) return fail("the graphic tab shows no 1 kHz band");
      // Press on the handle and drag it up by a third of the groove, in steps.
      const int before = slider->value();
      const int span = slider->height() / 3;
      const QPoint at = handleCentre(slider);
      hands.moveTo(slider->mapToGlobal(at));
      hands.button(true);
      for (int k = 1; k <= 10; ++k) hands.moveTo(slider->mapToGlobal(at - QPoint(0, span * k / 10)));
      hands.button(false);
      if (!waitFor([&] { return slider->value() > before; }, std::chrono::seconds(30)))
        return fail("dragging the band by mouse did not raise it");
      std::printf("1 kHz band: %d -> %d\n", before, slider->value());
      capture(options.out, "2-dragged");

      hands.click(visibleNamed<QPushButton>(QStringLiteral("oSaveBtn")));
      SaveEqualizerDialogView* dialog = nullptr;
      if (!waitFor([&] {
            dialog = visibleNamed<SaveEqualizerDialogView>(QStringLiteral("SaveEqualizerDialogView"));
            if (!dialog) dialog = qobject_cast<SaveEqualizerDialogView*>(QApplication::activeWindow());
            return dialog && dialog->isVisible() && dialog->oTextField()->isVisible();
          }))
        return fail("Save opened no name dialog");
      QLineEdit* field = dialog->oTextField();
      hands.click(field);
      if (!waitFor([&] { return field->hasFocus(); })) return fail("the name field took no focus");
      hands.key(XK_End);
      for (int k = field->text().size(); k > 0; --k) hands.key(XK_BackSpace);
      if (!waitFor([&] { return field->text().isEmpty(); })) return fail("the suggested name could not be erased");
      if (!hands.type(kCurveName)) return fail("the keyboard map cannot type the name");
      if (!waitFor([&] { return field->text() == QString::fromLatin1(kCurveName); }))
        return fail("the typed name did not reach the field");
      capture(options.out, "2-save-dialog");
      // The dialog deletes itself once answered.
      QPointer<QLineEdit> open(field);
      hands.click(dialog->oSaveBtn());
      if (!waitFor([&] { return !open || !open->isVisible(); })) return fail("the dialog stayed open after Save");
      if (!switchShows(*equalizer, true)) return fail("saving the curve switched the equaliser off");
      capture(options.out, "2-saved");
    }

    // What the program stored (the user presets' file, read afresh) and restored (the chosen
    // preset), and what the list shows.
    const EqualizerManager stored(platform::Paths::resources() / EqualizerManager::kPresetResourceName,
                                  platform::Paths::documents());
    int64_t row = -1;
    for (int64_t r = 0; r < stored.getRowCountInSection(EqualizerManager::kUserSection); ++r)
      if (stored.getNameWithIndexPath({EqualizerManager::kUserSection, r}) == kCurveName) row = r;
    if (row < 0) return fail("no user preset named My Curve is stored");
    const auto chosen = player.equalizerType();
    std::printf("stored as user preset %lld; chosen preset (%lld, %lld)\n", (long long)row, (long long)chosen.first,
                (long long)chosen.second);
    if (chosen != std::pair<int64_t, int64_t>{EqualizerManager::kUserSection, row})
      return fail("My Curve is not the chosen preset");
    if (!options.save) {
      if (!switchShows(*equalizer, true)) return fail("the equaliser switched on before the restart is off");
      if (equalizer->selectedEqualizerType() != settingsui::EqualizerTabTypePreset &&
          !showTab(hands, *equalizer, settingsui::EqualizerTabTypePreset, "oPresetBtn"))
        return fail("the preset tab did not become current");
      auto* list = equalizer->presetList();
      const ui::IndexPath path{int(EqualizerManager::kUserSection), int(row)};
      if (!waitFor([&] {
            if (!list->isVisible() || list->numberOfRows(path.section) <= path.row) return false;
            QAbstractItemView* view = list->tableView()->view();
            const QModelIndex index = list->tableView()->model()->indexFor(path);
            if (!index.isValid()) return false;
            view->scrollTo(index);
            return view->viewport()->rect().contains(view->visualRect(index).center());
          }))
        return fail("the preset list does not show the user's row");
      const QVariantMap cell = list->cellData(path).toMap();
      if (cell.value("title").toString() != QString::fromLatin1(kCurveName)) return fail("the row is not titled My Curve");
      if (!cell.value("on").toBool()) return fail("My Curve is listed but not checked");
      capture(options.out, "4-listed-and-selected");
    }
  }
  program.quit();
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  Run options;
  if (argc < 3 || (std::string(argv[1]) != "save" && std::string(argv[1]) != "check")) {
    std::fprintf(stderr, "usage: equalizer-window save|check HOME [--out DIR]\n");
    return 2;
  }
  options.save = std::string(argv[1]) == "save";
  options.home = argv[2];
  if (argc == 5 && std::string(argv[3]) == "--out") options.out = QString::fromLocal8Bit(argv[4]);
  const windowcheck::FreshHome home(options.home);
  const int status = run(options, argc, argv);
  if (status == 0) std::printf("equalizer-window %s: OK\n", argv[1]);
  return status;
}
