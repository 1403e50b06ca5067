// quick-steps-window: a new user makes a quick function from the home screen with the pointer
// and the keyboard alone, reading what each step says to do, and plays it from its home tile.
// Home's quick-function card says how to start; its button opens the list; the create row asks
// a name (typed, Return); the library opens in its recording mode under a line that says what
// to do and which button ends it; an album is opened and two of its songs ticked by clicks;
// Done shows the new function's settings, whose place reads as the path chosen, in words; the
// action is set to play by clicks, Escape goes back to the home screen, and a click on the
// function's tile plays its two songs.
//   quick-steps-window [--out DIR]   (ctest runs it with xvfb-run)
// Exit status 0 when every step holds, 77 without an X server that takes synthetic input.
#include <X11/keysym.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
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
#include "extras/ui/quick/OvQuickFunctionSettingViewController.h"
#include "extras/ui/quick/OvQuickSettingItemSelectViewController.h"
#include "extras/ui/quick/QuickScreenSupport.h"
#include "extras/ui/quick/QuickScreens.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/home/HomeCards.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "screens/library/OvLibraryViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/StoredQuickFunction.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

const char* const kWho = "quick-steps-window";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// What a user reads: shown, in words, not a table key.
bool readable(const QString& text) { return !text.trimmed().isEmpty() && !text.contains(QStringLiteral("IDS_")); }

std::vector<std::shared_ptr<BaseMediaItem>> importedSongs() {
  DocumentMediaQuery query;
  query.loadSongsWithFilter(*BaseMediaQueryFilter::filter());
  return query.allMediaItems();
}

// The first row of a list's first section that has rows.
std::optional<ui::IndexPath> firstRow(shell::OvTableViewController* list) {
  for (int section = 0; section < list->numberOfSections(); ++section)
    if (list->numberOfRows(section) > 0) return ui::IndexPath{section, 0};
  return std::nullopt;
}

// A shown list of `inside` other than `notThis`, once it has a row.
shell::OvTableViewController* nextList(QWidget& inside, shell::OvTableViewController* notThis) {
  shell::OvTableViewController* found = nullptr;
  waitFor([&] {
    for (auto* list : inside.findChildren<shell::OvTableViewController*>())
      if (list != notThis && list->isVisible() && firstRow(list)) found = list;
    return found != nullptr;
  });
  return found;
}

QAbstractButton* buttonTitled(QWidget& inside, const QString& title) {
  QAbstractButton* found = nullptr;
  waitFor([&] {
    for (auto* button : inside.findChildren<QAbstractButton*>())
      if (button->isVisible() && button->isEnabled() && windowcheck::plain(button->text()) == windowcheck::plain(title))
        found = button;
    return found != nullptr;
  });
  return found;
}

// The screen as the user sees it once it has settled.
void shot(const QString& out, const char* name) {
  windowcheck::settle();
  windowcheck::screenshot(out, name);
}

std::string run(windowcheck::Hands& hands, MainWindow& window, const QString& out) {
  auto* host = window.findChild<ui::PresentationHost*>();
  if (!host) return "the window presents nothing";
  if (!waitFor([] { return importedSongs().size() == 3; })) return "the songs were never imported";

  // 1. Home: the card says what quick functions are and how to make one.
  screens::OvQuickFunctionTableViewCell* row = nullptr;
  if (!waitFor([&] { return (row = windowcheck::visible<screens::OvQuickFunctionTableViewCell>(window)) != nullptr; }))
    return "the home screen shows no quick-function card";
  if (!readable(row->emptyLabel()->text())) return "the empty card says nothing readable";
  shot(out, "quick-steps-1-home");
  hands.click(row->settingButton());

  // 2. The list: its first row says what it makes.
  quickui::OvQuickFunctionListViewController* list = nullptr;
  if (!waitFor([&] { return (list = windowcheck::visible<quickui::OvQuickFunctionListViewController>(*host)) != nullptr; }))
    return "the card's button did not open the quick-function list";
  if (!readable(list->cellData({0, 0}).toMap().value("title").toString())) return "the create row has no readable title";
  shot(out, "quick-steps-2-list");
  if (!windowcheck::clickRow(hands, list, {0, 0})) return "the create row could not be clicked";

  // 3. The name: the dialog asks for it; typed and confirmed with Return.
  CreatePlaylistDialogView* dialog = nullptr;
  if (!waitFor([&] { return (dialog = windowcheck::shown<CreatePlaylistDialogView>()) && dialog->isEnabled(); }))
    return "the create row asked no name";
  bool asks = false;
  for (auto* label : dialog->findChildren<QLabel*>())
    if (label->isVisible() && label->text() == ui::Strings::ids("IDS_LBL_QUICK_SETTING_DIALOG_LABEL")) asks = true;
  if (!asks) return "the name dialog does not say what to enter";
  windowcheck::settle();
  hands.type("Evening");
  shot(out, "quick-steps-3-name");
  QPointer<CreatePlaylistDialogView> named(dialog);
  hands.key(XK_Return);
  if (!waitFor([&] { return !named || !named->isVisible(); })) return "Return left the name dialog open";

  // 4. The place: the library in its recording mode, over the whole window.
  quickui::QuickLocationEditScreen* recording = nullptr;
  if (!waitFor([&] { return (recording = windowcheck::shown<quickui::QuickLocationEditScreen>()) != nullptr; }))
    return "no place to record was shown after the name";
  if (recording->library()->geometry() != recording->rect()) return "something stands beside the recording's library";
  screens::OvLibraryViewController* categories = nullptr;
  if (!waitFor([&] { return (categories = windowcheck::visible<screens::OvLibraryViewController>(*recording)) != nullptr; }))
    return "the recording shows no library";
  shot(out, "quick-steps-4-library");
  if (!waitFor([&] {
        const auto& rows = categories->oServiceFeaturesArray();
        const auto at = std::find(rows.begin(), rows.end(), int64_t(FeatureTypeAlbum));
        return at != rows.end() && windowcheck::clickRow(hands, categories, {0, int(at - rows.begin())});
      }))
    return "the albums could not be clicked";
  shell::OvTableViewController* albums = nextList(*recording, categories);
  if (!albums) {
    shot(out, "quick-steps-failed");
    std::string seen;
    for (auto* shown : recording->findChildren<shell::OvTableViewController*>())
      if (shown->isVisible())
        seen += " [type " + std::to_string(shown->viewType()) + ", source " + std::to_string(shown->deviceType()) + "]";
    return "the albums did not open:" + seen;
  }
  if (!windowcheck::clickRow(hands, albums, *firstRow(albums))) return "the album could not be clicked";
  shell::OvTableViewController* songs = nullptr;
  if (!waitFor([&] {
        songs = nextList(*recording, albums);
        return songs && songs != categories && songs->numberOfRows(songs->numberOfSections() - 1) >= 3;
      }))
    return "the album's songs did not open";
  auto editing = OvQuickFunctionManager::sharedManager().editingItem();
  if (!editing) return "nothing is being made";
  // Each song is found by its title when it is clicked (a header may come to stand above the
  // songs), and each click is taken before the next is made, as a user waits for a tick to show:
  // a click while the list is still loading, or before the last tick's reload, can land between
  // the rows of two loads.
  for (const std::string title : {"Song 1", "Song 2"}) {
    std::optional<ui::IndexPath> row;
    if (!waitFor([&] {
          return !songs->isLoadingDataSource() && !songs->isAppendingRows() &&
                 (row = windowcheck::songRow(*songs, title)).has_value();
        }))
      return "the album's songs never finished loading with " + title;
    const auto song = songs->mediaItemAtIndexPath(*row);
    if (!windowcheck::clickRow(hands, songs, *row)) return title + " could not be clicked";
    if (!waitFor([&] { return song && editing->isSelectedMediaItem(song); })) {
      shot(out, "quick-steps-failed");
      return "the click on " + title + " was not taken: " + std::to_string(editing->editMusicItems().size()) +
             " of 2 ticked";
    }
    windowcheck::settle();
  }
  if (editing->editMusicItems().size() != 2) {
    shot(out, "quick-steps-failed");
    return "the two clicked songs were not ticked: " + std::to_string(editing->editMusicItems().size()) + " of " +
           std::to_string(songs->numberOfSections()) + " sections, type " + std::to_string(songs->viewType()) +
           (OvQuickFunctionManager::sharedManager().editingItem() == editing ? " same" : " other") +
           (editing->isEditing() ? " editing" : " idle") + " class " + songs->metaObject()->className();
  }
  shot(out, "quick-steps-5-songs");
  QAbstractButton* done = buttonTitled(*recording, ui::Strings::ids("IDS_BTN_COMPLETE"));
  if (!done) return "the recording has no Done button";
  QPointer<quickui::QuickLocationEditScreen> open(recording);
  hands.click(done);
  if (!waitFor([&] { return !open || !open->isVisible(); })) return "Done left the recording open";

  // 5. The settings: the place reads as the path chosen; the action set to play by clicks.
  quickui::OvQuickFunctionSettingViewController* settings = nullptr;
  if (!waitFor([&] { return (settings = windowcheck::visible<quickui::OvQuickFunctionSettingViewController>(*host)) != nullptr; }))
    return "the new function's settings did not open";
  const auto made = OvQuickFunctionManager::sharedManager().items();
  if (made.size() != 1) return "the function was not stored";
  const QString place = QString::fromStdString(made[0]->displayPath());
  const QString expected =
      QStringLiteral("/%1/%2/Evening Songs")
          .arg(QString::fromStdString(ListViewDefine::titleOfTabType(TabTypeLibrary).value_or("")),
               QString::fromStdString(ListViewDefine::titleOfFeatureType(FeatureTypeAlbum).value_or("")));
  if (place != expected) return "the place reads \"" + place.toStdString() + "\", not \"" + expected.toStdString() + "\"";
  // Every caption readable, the holder's description (the last one) among them.
  for (int section = 0; section < settings->numberOfSections(); ++section)
    if (!readable(settings->headerTitle(section))) return "a caption of the settings is not readable";
  if (!settings->descriptionSection()) return "the settings do not describe the holder button";
  shot(out, "quick-steps-6-settings");
  using Row = quickui::OvQuickFunctionSettingViewController;
  if (!windowcheck::clickRow(hands, settings, *settings->indexPathFromSettingRow(Row::SettingRowAction)))
    return "the action row could not be clicked";
  quickui::OvQuickSettingItemSelectViewController* choice = nullptr;
  if (!waitFor([&] { return (choice = windowcheck::visible<quickui::OvQuickSettingItemSelectViewController>(*host)) != nullptr; }))
    return "the action's choice did not open";
  if (!windowcheck::clickRow(hands, choice, {0, 1})) return "play could not be chosen";
  shot(out, "quick-steps-7-action");
  // Escape goes back a screen at a time: to the settings, then to the list.
  for (int back = 0; back < 2; ++back) {
    windowcheck::settle();
    hands.key(XK_Escape);
  }
  if (!waitFor([&] { return list->isVisible(); })) return "Escape did not go back to the list";
  windowcheck::settle();
  shot(out, "quick-steps-8-list");
  // The list's own control closes it.
  QWidget* top = host->presented().empty() ? nullptr : host->presented().back();
  QAbstractButton* close = top ? buttonTitled(*top, ui::Strings::ids("IDS_LBL_CLOSE")) : nullptr;
  if (!close) {
    std::string seen;
    if (top)
      for (auto* button : top->findChildren<QAbstractButton*>())
        if (button->isVisible()) seen += " \"" + button->text().toStdString() + "\"";
    return "the list shows no Close control:" + seen;
  }
  hands.click(close);
  if (!waitFor([&] {
        row = windowcheck::visible<screens::OvQuickFunctionTableViewCell>(window);
        return row && row->itemTiles().size() == 1 && host->presented().empty();
      }))
    return "closing the list did not bring the home screen back with the function's tile";
  if (made[0]->actionType != QuickFunctionActionTypePlay) return "the chosen action was not kept";

  // 6. Played from its tile.
  MusicPlayManager& player = shell::listPlayManager();
  shot(out, "quick-steps-9-home-tile");
  hands.click(row->itemTiles()[0]);
  if (!waitFor([&] { return player.playListCount() == 2; })) return "the tile did not play the function's two songs";
  player.stop();
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (!windowcheck::writeAlbum(home.documents() / "Evening Songs", "Evening Songs", "Song", 3, 44100))
    return fail("cannot write the songs");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  quickui::registerQuickScreens();
  const windowcheck::KeptQuickFunctions keptQuickFunctions;
  const int status = windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) { return run(hands, window, out); });
  return status;
}
