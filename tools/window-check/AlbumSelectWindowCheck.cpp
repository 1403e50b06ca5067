// album-select-window: the songs of a quick function picked a whole album at a time, with the
// real pointer. Home's quick-function card opens the list, the create row asks a name (typed,
// Return), the library opens in its recording mode; the albums and an album are clicked open.
// Its header offers select all: clicked, every song is picked and the button reads deselect
// all; clicked again, none is; a song clicked by hand and select all pick the whole album
// again. The window is 1280 px wide, then 440 (the phone layout), and the header with its
// button is seen whole at both.
//   album-select-window [--out DIR]   (ctest runs it with xvfb-run, in English and in Japanese)
// Exit status 0 when every step holds, 77 without an X server that takes synthetic input.
#include <X11/keysym.h>

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/QuickScreenSupport.h"
#include "extras/ui/quick/QuickScreens.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "screens/library/AlbumHeaderView.h"
#include "screens/library/OvAlbumViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/StoredQuickFunction.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

const char* const kWho = "album-select-window";
constexpr int kSongs = 3;

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

void shot(const QString& out, const std::string& name) {
  windowcheck::settle();
  windowcheck::screenshot(out, name.c_str());
}

// `inner` shown whole inside `outer`.
bool inside(const QWidget* inner, const QWidget* outer) {
  const QRect a(inner->mapToGlobal(QPoint(0, 0)), inner->size());
  const QRect b(outer->mapToGlobal(QPoint(0, 0)), outer->size());
  return inner->isVisible() && b.contains(a);
}

std::string run(windowcheck::Hands& hands, MainWindow& window, const QString& out) {
  auto* host = window.findChild<ui::PresentationHost*>();
  if (!host) return "the window presents nothing";
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";

  // The quick functions' list from home's card, a new one named.
  // The home screen lays its cards out anew as the window changes: the button is looked up each time.
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* {
        auto* card = windowcheck::visible<screens::OvQuickFunctionTableViewCell>(window);
        return card ? card->settingButton() : nullptr;
      }))
    return "the home screen's quick-function card could not be clicked";
  quickui::OvQuickFunctionListViewController* list = nullptr;
  if (!waitFor([&] { return (list = windowcheck::visible<quickui::OvQuickFunctionListViewController>(*host)) != nullptr; }))
    return "the card's button did not open the quick-function list";
  if (!windowcheck::clickRow(hands, list, {0, 0})) return "the create row could not be clicked";
  CreatePlaylistDialogView* dialog = nullptr;
  if (!waitFor([&] { return (dialog = windowcheck::shown<CreatePlaylistDialogView>()) && dialog->isEnabled(); }))
    return "the create row asked no name";
  windowcheck::settle();
  hands.type("Whole album");
  QPointer<CreatePlaylistDialogView> named(dialog);
  hands.key(XK_Return);
  if (!waitFor([&] { return !named || !named->isVisible(); })) return "Return left the name dialog open";

  // The recording: albums, then the album.
  quickui::QuickLocationEditScreen* recording = nullptr;
  if (!waitFor([&] { return (recording = windowcheck::shown<quickui::QuickLocationEditScreen>()) != nullptr; }))
    return "no place to record was shown after the name";
  screens::OvLibraryViewController* categories = nullptr;
  if (!waitFor([&] { return (categories = windowcheck::visible<screens::OvLibraryViewController>(*recording)) != nullptr; }))
    return "the recording shows no library";
  if (!waitFor([&] {
        const auto& rows = categories->oServiceFeaturesArray();
        const auto at = std::find(rows.begin(), rows.end(), int64_t(FeatureTypeAlbum));
        return at != rows.end() && windowcheck::clickRow(hands, categories, {0, int(at - rows.begin())});
      }))
    return "the albums could not be clicked";
  shell::OvTableViewController* albums = nullptr;
  if (!waitFor([&] {
        for (auto* shown : recording->findChildren<shell::OvTableViewController*>())
          if (shown != categories && shown->isVisible() && shown->numberOfSections() > 0 &&
              shown->numberOfRows(shown->numberOfSections() - 1) > 0)
            albums = shown;
        return albums != nullptr;
      }))
    return "the albums did not open";
  if (!windowcheck::clickRow(hands, albums, {albums->numberOfSections() - 1, 0})) return "the album could not be clicked";
  screens::OvAlbumViewController* songs = nullptr;
  if (!waitFor([&] {
        songs = windowcheck::visible<screens::OvAlbumViewController>(*recording);
        return songs && songs->numberOfRows(1) == kSongs && songs->headerView() && songs->headerView()->isVisible();
      }))
    return "the album's songs did not open under their header";
  auto editing = OvQuickFunctionManager::sharedManager().editingItem();
  if (!editing) return "nothing is being made";
  const QString selectAll = windowcheck::plain(ui::Strings::ids("IDS_LBL_ADD_PLAYLIST_ALL_SELECT"));
  const QString deselectAll = windowcheck::plain(ui::Strings::ids("IDS_LBL_ADD_PLAYLIST_ALL_DESELECT"));
  // The header's select button once it reads `text`, seen whole; the header is made anew with
  // every reload, so it is looked up each time.
  auto selectButton = [&](const QString& text) -> QPushButton* {
    QPushButton* found = nullptr;
    waitFor([&] {
      auto* header = songs->headerView();
      QPushButton* button = header ? header->selectButton() : nullptr;
      if (button && button->isVisible() && windowcheck::plain(button->text()) == text && inside(button, header) &&
          inside(header, &window))
        found = button;
      return found != nullptr;
    }, std::chrono::seconds(10));
    return found;
  };
  auto picked = [&](size_t count) {
    return waitFor([&] { return editing->editMusicItems().size() == count; }, std::chrono::seconds(10));
  };
  auto press = [&](const QString& text) {
    return windowcheck::clickWhenSteady(hands, [&]() -> QWidget* {
      auto* header = songs->headerView();
      QPushButton* button = header ? header->selectButton() : nullptr;
      return button && button->isVisible() && windowcheck::plain(button->text()) == text ? button : nullptr;
    });
  };

  if (!selectButton(selectAll)) return "the album's header offers no select all while its songs are picked";
  shot(out, "album-select-1-1280-none");
  if (!press(selectAll)) return "select all could not be clicked";
  if (!picked(kSongs)) return "select all picked " + std::to_string(editing->editMusicItems().size()) + " songs";
  if (!selectButton(deselectAll)) return "with every song picked the button does not read deselect all";
  shot(out, "album-select-2-1280-all");
  if (!press(deselectAll)) return "deselect all could not be clicked";
  if (!picked(0)) return "deselect all left " + std::to_string(editing->editMusicItems().size()) + " songs picked";
  if (!selectButton(selectAll)) return "with no song picked the button does not read select all";

  // The phone layout: one song picked by hand, then the rest by the button.
  if (!windowcheck::resizeWindow(window, 440)) return "the window did not take 440 px";
  if (!selectButton(selectAll)) return "at 440 px the header's select all is not seen whole";
  if (!windowcheck::clickRow(hands, songs, {1, 1})) return "a song could not be clicked";
  if (!picked(1)) return "the clicked song was not picked";
  if (!selectButton(selectAll)) return "with one song of three picked the button does not read select all";
  shot(out, "album-select-3-440-one");
  if (!press(selectAll)) return "select all could not be clicked at 440 px";
  if (!picked(kSongs)) return "select all after one song picked " + std::to_string(editing->editMusicItems().size());
  if (!selectButton(deselectAll)) return "at 440 px the button does not read deselect all";
  for (int row = 0; row < kSongs; ++row)
    if (!songs->cellData({1, row}).isValid()) return "a song row is gone";
  shot(out, "album-select-4-440-all");
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const auto folder = home.documents() / "Night Walk";
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= kSongs; ++i)
    if (!windowcheck::writeFlac(folder / ("song" + std::to_string(i) + ".flac"),
                                {{"TITLE", "Walk " + std::to_string(i)}, {"ALBUM", "Night Walk"}, {"TRACKNUMBER", std::to_string(i)}},
                                44100, 16, 4410, windowcheck::quietSample))
      return fail("cannot write the songs");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  windowcheck::Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "%s: no X server with XTest: skipped\n", kWho);
    return 77;
  }
  quickui::registerQuickScreens();
  shell::StoredQuickFunctionStore quickFunctions;
  shell::QuickFunctionStore::install(&quickFunctions);
  std::string failure;
  {
    MainWindow* window = program.launch();
    failure = window ? run(hands, *window, out) : "the program did not show its window";
    program.quit();
  }
  shell::QuickFunctionStore::install(nullptr);
  if (!failure.empty()) return fail(failure);
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
