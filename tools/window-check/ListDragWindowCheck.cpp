// list-drag-window: the lists whose rows a user reorders by dragging, reached from the home
// screen by clicks and keys alone, and a row dragged there with the real pointer (XTest): the
// second row pressed, drawn onto the first and let go. Each mode checks that the list then shows
// the two rows swapped, and that the order was kept: read from where the program keeps it and
// shown again once the list is left and opened anew.
//   up-next          the library's Music folder, its playlist, a song played; now playing's
//                    settings menu, Up Next; the dialog closed and opened again
//   quick-functions  home's quick-function card, its list; closed and opened again
//   library-sort     the library tab's sort button; sorting ended, another tab and back
//   playlist-sort    a playlist made and filled by clicks, its menu's sort entry; Complete,
//                    the playlist opened again
//   streaming-sort   the streaming service signed in from home's service button (the fake
//                    service, a browser stand-in), its categories' sort button; sorting ended,
//                    back home and the categories opened again
//   list-drag-window MODE [--out DIR] [--fake-streaming PROGRAM]   (ctest runs each mode with xvfb-run)
// Exit status 0 when every step holds, 77 without XTest (streaming-sort also without curl or
// the fake service's program).
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/QuickScreens.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/home/HomeCards.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/NextMusicDialogView.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/StoredQuickFunction.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::Hands;
using windowcheck::plain;
using windowcheck::shown;
using windowcheck::visible;
using windowcheck::waitFor;
using windowcheck::songRow;
using windowcheck::playlistRow;

// Prefix of this check's messages, and passed on to the windowcheck helpers that take the check's
// name.
constexpr const char* kWho = "list-drag-window";
// Returned by main when streaming-sort lacks the fake service's program or curl. The XTest case
// goes through skipWithoutXTest instead.
constexpr int kSkip = 77;
// Used in two ways: up-next writes it into the playlist file's #PLAYLIST line, playlist-sort gives
// it to the playlist it makes. Both modes then find the playlist's row by this text.
constexpr const char* kPlaylistName = "Dusk Reel";
// Songs long enough to play on through every step of a mode (the program plays into the null
// device at the device's pace).
constexpr const char* kTitles[] = {"Alder", "Beech", "Cherry", "Damson"};

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// Puts names into a failure message: {"Alder", "Beech"} becomes "[Alder, Beech]" and an empty list
// "[]", so an empty result still shows in the text.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return "[" + text + "]";
}

// ---- the drag ----------------------------------------------------------------------------------

// The row at `from` pressed, drawn slowly onto the middle of the row at `to` and let go, as a
// hand does. The steps run from a timer and only send the events, so they go on inside the
// drag's own event loop, which the events start outside the step. True once the drag is over
// (what the drop did is the caller's to judge).
bool dragOnto(Hands& hands, ui::TableView* table, ui::IndexPath from, ui::IndexPath to) {
  QAbstractItemView* view = table->view();
  // Both rows must have an index in the model before anything is sent. A false from here or from
  // the visibility test below means that no button was pressed.
  const QModelIndex source = table->model()->indexFor(from), target = table->model()->indexFor(to);
  if (!source.isValid() || !target.isValid()) return false;
  // The source is scrolled to last, so it wins if both rows do not fit. The target may then be out
  // of view again, which the test of the two centres below catches.
  view->scrollTo(target);
  view->scrollTo(source);
  windowcheck::settle();
  // Read only after the scrolling has settled, because visualRect gives viewport coordinates that
  // move with the scroll position. They are turned into screen coordinates further down, as the
  // pointer moves on the screen and not in the widget.
  const QRect a = view->visualRect(source), b = view->visualRect(target);
  if (!view->viewport()->rect().contains(a.center()) || !view->viewport()->rect().contains(b.center())) return false;
  const QPoint start = view->viewport()->mapToGlobal(a.center()), end = view->viewport()->mapToGlobal(b.center());
  // Pressed, held a moment, past the drag distance in small moves, then over to the target,
  // where it rests before the release.
  std::vector<QPoint> path{start, start, start};
  // The small moves head for the target. With the start at y 200 and the target at y 150 the
  // direction is -1, and the four moves go to 196, 192, 188 and 184: 16 pixels in all, past Qt's
  // default drag distance of 10.
  const int direction = end.y() >= start.y() ? 1 : -1;
  for (int i = 1; i <= 4; ++i) path.push_back(start + QPoint(0, direction * 4 * i));
  const QPoint from2 = path.back();
  // Twelve even parts of the way that is left, multiplied before dividing so that rounding does
  // not add up and the last point is exactly the target. From y 184 to y 150 the way is -34: the
  // sixth point is at 167, the twelfth at 150.
  for (int i = 1; i <= 12; ++i) path.push_back(from2 + (end - from2) * i / 12);
  // The x coordinate alternates by one pixel, so the pointer still moves while it rests on the
  // target row. The path now has 3 + 4 + 12 + 12 = 31 points, which at 40 ms a tick is a little
  // over a second before the release.
  for (int i = 0; i < 12; ++i) path.push_back(end + QPoint(i % 2, 0));
  // The timer's function holds these by reference and runs while this function waits. They are
  // declared before the timer, so they are still there for as long as it can fire.
  size_t step = 0;
  int afterRelease = 0;
  bool released = false;
  QTimer timer;
  timer.setInterval(40);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // One event step per tick. The pointer is first moved to the start and only then is the button
    // pressed, so the press lands on the source row.
    if (step < path.size()) {
      hands.sendMove(path[step]);
      if (step == 0) hands.sendButton(true);
      ++step;
      return;
    }
    // The release has a tick of its own after the last move, so the pointer is already at rest on
    // the target when the button goes up.
    if (!released) {
      hands.sendButton(false);
      released = true;
      return;
    }
    // Ticks counted after the release. The wait below wants three of them, about 120 ms, which
    // gives the drop time to be handled before the result is read.
    ++afterRelease;
  });
  timer.start();
  // Checked only between events: never while the drag's own loop runs.
  const bool done = waitFor([&] { return released && afterRelease > 2; }, std::chrono::seconds(60));
  // Stopped before settling, so that no further tick sends pointer events when the wait ran out of
  // time.
  timer.stop();
  windowcheck::settle();
  return done;
}

// The shown tool button of a navigation bar whose action is named `name`.
QToolButton* barButton(const char* name) {
  // The name is looked for on the button's default action, not on the button. A button without a
  // default action is passed over before its name would be read, and a disabled one does not count
  // as shown.
  return shown<QToolButton>([&](QToolButton* b) {
    return b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(name) && b->isEnabled();
  });
}

// True means that the button was found and the click sent, not that it worked. The callers then
// wait for the effect themselves, such as isSortingEnable() changing.
bool clickBarButton(Hands& hands, const char* name) {
  QToolButton* button = nullptr;
  if (!waitFor([&] { return (button = barButton(name)) != nullptr; })) return false;
  windowcheck::settle();
  hands.click(button);
  return true;
}

// A click goes where the widget is seen, once it stays put and nothing lies over it.
bool clickWidget(Hands& hands, const std::function<QWidget*()>& find) {
  // The position seen at the previous look. It starts off the widget's likely place, so that a
  // widget normally has to be found twice at the same screen position before it counts as still.
  QPoint last(-1, -1);
  QWidget* widget = nullptr;
  if (!waitFor([&] {
        windowcheck::settle();
        // Looked up again at each try, because a screen may replace the widget while it reloads. A
        // finder may return null, which only means another try.
        widget = find();
        if (!widget || !widget->isVisible()) return false;
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        const bool still = at == last;
        last = at;
        // The topmost widget of the program at the click point has to be the wanted one or a child
        // of it, such as a label inside a button. If a dialog or another overlay covers the point,
        // a different widget is returned and the wait goes on.
        QWidget* top = QApplication::widgetAt(widget->mapToGlobal(widget->rect().center()));
        return still && top && (top == widget || widget->isAncestorOf(top));
      }))
    return false;
  hands.click(widget);
  return true;
}

// A missing item or title becomes an empty string instead of being left out. Positions and length
// therefore stay as they are, and a comparison with the expected titles fails at the right place.
std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<BaseMediaItem>>& items, size_t from = 0) {
  std::vector<std::string> titles;
  for (size_t i = from; i < items.size(); ++i) titles.push_back(items[i] ? items[i]->title().value_or("") : "");
  return titles;
}

// A list that has no query yet gives no titles. That differs from the expected order, so a wait
// built on this goes on instead of reading through a null query.
std::vector<std::string> listTitles(shell::OvTableViewController& list) {
  return list.query() ? titlesOf(list.query()->allMediaItems()) : std::vector<std::string>{};
}

// Works on its own copy, so the caller's order from before the drag stays as it was. {"Alder",
// "Beech", "Cherry"} gives {"Beech", "Alder", "Cherry"}; a list with fewer than two names comes
// back unchanged.
std::vector<std::string> swappedFirstTwo(std::vector<std::string> names) {
  if (names.size() >= 2) std::swap(names[0], names[1]);
  return names;
}

// A row type without a title is written as its number. The result serves in messages and, in
// streaming-sort, as the expected text of the rows, so both use the same titles.
std::vector<std::string> categoryNames(const std::vector<int64_t>& rows) {
  std::vector<std::string> names;
  for (int64_t row : rows) names.push_back(ListViewDefine::titleOfFeatureType(row).value_or(std::to_string(row)));
  return names;
}

// The library tab's root (a click on its tab), nothing presented over it.
bool toOtherTabAndBack(Hands& hands, MainWindow& window) {
  // Only makes the two clicks and lets the window settle after each. Whether the library is really
  // shown again is found out by the openLibrary call that follows in librarySort.
  hands.click(window.tabs()->itemButton(TabTypeHome));
  windowcheck::settle();
  hands.click(window.tabs()->itemButton(TabTypeLibrary));
  windowcheck::settle();
  return true;
}

// ---- up next -----------------------------------------------------------------------------------

QMenu* openMenu() {
  // A popup menu is a window of its own and not a child widget to be found below the main window,
  // so the search goes through the program's top-level widgets. Null also tells
  // chooseFromNowPlayingMenu that the menu has closed.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) return menu;
  return nullptr;
}

// Now playing's settings button, and the menu's entry `key` clicked.
bool chooseFromNowPlayingMenu(Hands& hands, MainWindow& window, const char* key) {
  // A look that does not find the now-playing screen asks for it from the panel and reports false,
  // so the next look tests whether it came up.
  MusicViewController* music = nullptr;
  if (!waitFor([&] {
        if ((music = visible<MusicViewController>(window)) != nullptr) return true;
        windowcheck::openNowPlayingFromPanel(window);
        return false;
      }))
    return false;
  auto* settings = music->findChild<QPushButton*>(QStringLiteral("oSettingBtn"));
  if (!settings || !clickWidget(hands, [&]() -> QWidget* { return settings; })) return false;
  QMenu* menu = nullptr;
  // Visible to Qt is not enough. The menu's native window must exist and be exposed on the screen,
  // or a real pointer click could reach whatever lies at that place instead.
  if (!waitFor([&] { return (menu = openMenu()) && menu->windowHandle() && menu->windowHandle()->isExposed(); }))
    return false;
  // Entries are matched by their text, looked up by key, so the match holds in whichever language
  // the program runs. Separators are skipped, and a disabled entry is refused below because a
  // click on it would do nothing.
  QAction* entry = nullptr;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && plain(a->text()) == plain(ui::Strings::ids(key))) entry = a;
  if (!entry || !entry->isEnabled()) return false;
  windowcheck::settle();
  // The entry's rectangle is in the menu's own coordinates. The pointer is first moved there in
  // screen coordinates and then clicked at the same point, so the menu sees it arrive on the entry
  // before the press.
  const QPoint at = menu->actionGeometry(entry).center();
  hands.moveTo(menu->mapToGlobal(at));
  hands.click(menu, at);
  // The menu going away is taken as the sign that the entry was chosen. What the entry opens is
  // for the caller to wait for.
  return waitFor([] { return openMenu() == nullptr; });
}

// Four songs are in the play list and the first is playing, so three rows are to come. The wait's
// result is not used: the row count is tested again at the end, because the pointer may be left
// from a look that found the dialog with too few rows.
NextMusicDialogView* openUpNext(Hands& hands, MainWindow& window) {
  if (!chooseFromNowPlayingMenu(hands, window, "IDS_LBL_NEXTPLAY_MUSIC")) return nullptr;
  NextMusicDialogView* dialog = nullptr;
  waitFor([&] { return (dialog = shown<NextMusicDialogView>()) && dialog->isEnabled() && dialog->numberOfRows(0) >= 3; });
  return dialog && dialog->numberOfRows(0) >= 3 ? dialog : nullptr;
}

std::string upNext(Hands& hands, MainWindow& window, const QString& out) {
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  // The Music folder's playlist file, from the library tab.
  auto* playlists = windowcheck::openCategory<screens::OvPlaylistListViewController>(
      hands, window, DeviceTypeiTunes, FeatureTypePlaylist,
      [](auto* l) { return l->viewType() == ViewTypePlaylist && playlistRow(*l, QString::fromLatin1(kPlaylistName)); },
      kWho);
  if (!playlists) return "the Music folder's playlists do not list the playlist file";
  if (!windowcheck::clickRow(hands, playlists, *playlistRow(*playlists, QString::fromLatin1(kPlaylistName))))
    return "the playlist could not be clicked";
  screens::OvMusicListViewController* songs = nullptr;
  // The playlist screen may appear before its songs do, so the wait also asks for the full count
  // and for the row of the first song, which is looked up and clicked next.
  if (!waitFor([&] {
        songs = visible<screens::OvMusicListViewController>(window);
        return songs && songs->viewType() == ViewTypePlaylistMusicList && songs->query() &&
               songs->query()->allMediaItems().size() == std::size(kTitles) && songRow(*songs, kTitles[0]);
      }))
    return "the playlist does not show its four songs";
  if (!windowcheck::clickRow(hands, songs, *songRow(*songs, kTitles[0]))) return "the first song could not be clicked";
  // Both must hold: the first song is selected and the player has taken over the whole playlist.
  // Up next is built on that list, so opening it earlier could show fewer songs.
  if (!waitFor([&] {
        const auto item = player.selectedMediaItem();
        return item && item->title() == std::string(kTitles[0]) && player.getPlayingItemList().size() == std::size(kTitles);
      }))
    return "the first song did not start with the playlist after it";
  const std::vector<std::string> before(std::begin(kTitles), std::end(kTitles));
  NextMusicDialogView* dialog = openUpNext(hands, window);
  if (!dialog) return "now playing's menu opened no up-next list of the three songs to come";
  // The dialog's items include the playing song at the front, so they are compared with all four
  // titles although only the three to come are dragged among.
  if (titlesOf(dialog->mediaItems()) != before) return "up next does not show the playlist's order";
  windowcheck::screenshot(out, "up-next-1-before");
  // The rows start after the playing song: row 0 is Beech and row 1 is Cherry. Dropping Cherry on
  // Beech must leave Alder, Cherry, Beech, Damson, with Alder still first.
  if (!dragOnto(hands, dialog->oTableView(), {0, 1}, {0, 0})) return "the drag could not be made";
  const std::vector<std::string> after{kTitles[0], kTitles[2], kTitles[1], kTitles[3]};
  // Turns null if the dialog is destroyed during the waits, so the checks and the failure message
  // can say "nothing" instead of reading a dead object.
  QPointer<NextMusicDialogView> open(dialog);
  if (!waitFor([&] { return open && titlesOf(open->mediaItems()) == after; }, std::chrono::seconds(20)))
    return "up next shows " + (open ? joined(titlesOf(open->mediaItems())) : std::string("nothing")) + " after the drop, not " +
           joined(after);
  // Read once, without a wait: by the time the dialog shows the new order, the player's own list
  // must hold it too. A dialog that only redrew its rows fails here.
  if (titlesOf(player.getPlayingItemList()) != after)
    return "the play list is " + joined(titlesOf(player.getPlayingItemList())) + " after the drop";
  windowcheck::screenshot(out, "up-next-2-dropped");
  // Closed by its button and opened again: the order stays.
  if (!clickWidget(hands, [&]() -> QWidget* { return open ? open->okButton() : nullptr; }) ||
      !waitFor([&] { return !open || !open->isVisible(); }))
    return "up next did not close by its button";
  NextMusicDialogView* again = openUpNext(hands, window);
  if (!again) return "up next did not open again";
  if (titlesOf(again->mediaItems()) != after) return "up next opened again shows " + joined(titlesOf(again->mediaItems()));
  windowcheck::screenshot(out, "up-next-3-again");
  // This second closing only tidies up. The order has been checked by now, so the results of the
  // click and the wait are not looked at.
  QPointer<NextMusicDialogView> second(again);
  clickWidget(hands, [&]() -> QWidget* { return second ? second->okButton() : nullptr; });
  waitFor([&] { return !second || !second->isVisible(); });
  player.stop();
  return {};
}

// ---- quick functions ---------------------------------------------------------------------------

std::vector<std::string> quickNames(const std::vector<OvQuickFunctionManager::ItemPtr>& items) {
  // A null item gives an empty name, so the positions still line up when the result is compared
  // with the expected order.
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item ? item->name : "");
  return names;
}

quickui::OvQuickFunctionListViewController* openQuickList(Hands& hands, MainWindow& window) {
  // The home screen makes its cards anew as it reloads: the card is looked up at every look.
  if (!clickWidget(hands, [&]() -> QWidget* {
        auto* card = visible<screens::OvQuickFunctionTableViewCell>(window);
        return card ? card->settingButton() : nullptr;
      }))
    return nullptr;
  quickui::OvQuickFunctionListViewController* list = nullptr;
  // The wait's result is dropped on purpose of the message: a list with too few rows is still
  // returned, and quickFunctions then reports the names it does hold. Null comes back only when
  // the last look found no list.
  waitFor([&] { return (list = shown<quickui::OvQuickFunctionListViewController>()) && list->numberOfRows(0) >= 3; });
  return list;
}

std::string quickFunctions(Hands& hands, MainWindow& window, const QString& out) {
  auto* host = window.findChild<ui::PresentationHost*>();
  if (!host) return "the window presents nothing";
  // The same names in the same order as main stores them before this mode starts. The two places
  // have to be changed together.
  const std::vector<std::string> before{"Morning Run", "Night Bus", "Sunday"};
  auto* list = openQuickList(hands, window);
  if (!list) return "home's quick-function card opened no list of the three functions";
  if (quickNames(list->items()) != before) return "the list shows " + joined(quickNames(list->items()));
  windowcheck::screenshot(out, "quick-1-before");
  // The functions follow the create row: the second one dropped on the first.
  if (!dragOnto(hands, list->tableView(), {0, 2}, {0, 1})) return "the drag could not be made";
  // Night Bus, Morning Run, Sunday. Row 0 creates a function, so function number n stands in row
  // n: rows 2 and 1 were the second and the first function.
  const std::vector<std::string> after = swappedFirstTwo(before);
  QPointer<quickui::OvQuickFunctionListViewController> open(list);
  if (!waitFor([&] { return open && quickNames(open->items()) == after; }, std::chrono::seconds(20)))
    return "the list shows " + (open ? joined(quickNames(open->items())) : std::string("nothing")) + " after the drop";
  // Asks the manager and not the list, so a drop that reordered only the shown rows is found out.
  if (quickNames(OvQuickFunctionManager::sharedManager().items()) != after) return "the stored order did not follow the drop";
  windowcheck::screenshot(out, "quick-2-dropped");
  // Closed by its own control and opened again from home.
  QWidget* top = host->presented().empty() ? nullptr : host->presented().back();
  // The button is known by its text in the program's language, and only the screen presented last
  // is searched, so a Close elsewhere in the window is not taken for it.
  QAbstractButton* close = nullptr;
  if (top)
    for (auto* button : top->findChildren<QAbstractButton*>())
      if (button->isVisible() && plain(button->text()) == plain(ui::Strings::ids("IDS_LBL_CLOSE"))) close = button;
  if (!close) return "the list shows no Close control";
  hands.click(close);
  // The list must be gone before it is opened again. Otherwise openQuickList could find the old
  // one still showing, and the check would prove nothing about the stored order.
  if (!waitFor([&] { return host->presented().empty(); })) return "Close left the list open";
  auto* again = openQuickList(hands, window);
  if (!again) return "the list did not open again";
  if (quickNames(again->items()) != after) return "the list opened again shows " + joined(quickNames(again->items()));
  windowcheck::screenshot(out, "quick-3-again");
  return {};
}

// ---- library categories ------------------------------------------------------------------------

std::string librarySort(Hands& hands, MainWindow& window, const QString& out) {
  auto* categories = windowcheck::openLibrary(hands, window, DeviceTypeDocument, kWho);
  if (!categories) return "the library tab shows no categories of the imported library";
  // The categories may fill in after the screen appears. Waiting for three also makes sure that
  // the swap of entries 0 and 1 below has something to swap.
  if (!waitFor([&] { return categories->oServiceFeaturesArray().size() >= 3; })) return "the library lists too few categories";
  // A copy taken before sorting starts, so the drop cannot change it. The expected order is
  // derived from it, because the check does not assume which categories the library lists.
  const std::vector<int64_t> before = categories->oServiceFeaturesArray();
  if (!clickBarButton(hands, "btn_listsorting")) return "the library shows no sort button";
  // A drag made before sorting is on would not be a test of reordering, so the mode has to be
  // reported by the list first.
  if (!waitFor([&] { return categories->isSortingEnable(); })) return "the sort button did not start sorting";
  windowcheck::screenshot(out, "library-1-sorting");
  if (!dragOnto(hands, categories->tableView(), {0, 1}, {0, 0})) return "the drag could not be made";
  std::vector<int64_t> after = before;
  std::swap(after[0], after[1]);
  if (!waitFor([&] { return categories->oServiceFeaturesArray() == after; }, std::chrono::seconds(20)))
    return "the categories show " + joined(categoryNames(categories->oServiceFeaturesArray())) + " after the drop, not " +
           joined(categoryNames(after));
  windowcheck::screenshot(out, "library-2-dropped");
  // The same button ends sorting. The order is read again only after that, in the list's ordinary
  // state.
  if (!clickBarButton(hands, "btn_listsorting") || !waitFor([&] { return !categories->isSortingEnable(); }))
    return "the sort button did not end sorting";
  toOtherTabAndBack(hands, window);
  auto* again = windowcheck::openLibrary(hands, window, DeviceTypeDocument, kWho);
  if (!again) return "the library tab did not show its categories again";
  if (again->oServiceFeaturesArray() != after)
    return "the categories shown again are " + joined(categoryNames(again->oServiceFeaturesArray()));
  windowcheck::screenshot(out, "library-3-again");
  return {};
}

// ---- a playlist's sort list --------------------------------------------------------------------


template <typename List>
List* openImported(Hands& hands, MainWindow& window, int64_t feature, const std::function<bool(List*)>& ready) {
  // Fixes the device to the imported library and the name used in messages, so callers give only
  // the category and a test of when its list is ready. The test runs on a list of the wanted type;
  // null means that no such list was shown.
  return windowcheck::openCategory<List>(hands, window, DeviceTypeDocument, feature, ready, kWho);
}

// Like the other step functions, returns an empty string when all went well and otherwise the text
// of what went wrong.
std::string makePlaylist(Hands& hands, MainWindow& window, ui::PresentationHost& host) {
  auto* list = openImported<screens::OvPlaylistListViewController>(
      hands, window, FeatureTypePlaylist, [](auto* l) { return l->viewType() == ViewTypePlaylist && l->numberOfSections() > 0; });
  if (!list) return "the imported library's playlist list is not shown";
  const std::string created = windowcheck::createPlaylist(hands, list, kPlaylistName, windowcheck::ConfirmBy::Return);
  if (!created.empty()) return created;
  // Making a playlist leads straight on to a song chooser. It is completed here with nothing
  // chosen, so the playlist starts empty and addToPlaylist alone decides which songs it holds and
  // in what order.
  if (!waitFor([&] {
        return !host.presented().empty() &&
               shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() == VCModeAddSong; }) != nullptr;
      }))
    return "no song chooser followed the new playlist";
  if (!windowcheck::clickComplete(hands, host)) return "the song chooser did not close on Complete";
  return {};
}

// Goes the way a user does: the song's row menu, then the chooser of playlists, a tick and
// Complete. It handles one song per call and starts from the song list each time, so the calls can
// follow one another.
std::string addToPlaylist(Hands& hands, MainWindow& window, ui::PresentationHost& host, const char* title) {
  auto* songs = openImported<screens::OvMusicListViewController>(
      hands, window, FeatureTypeMusicList, [&](auto* l) { return l->viewType() == ViewTypeMusicList && songRow(*l, title); });
  if (!songs) return "the song list does not show the song";
  if (!windowcheck::chooseFromRowMenu(hands, songs, *songRow(*songs, title),
                                      plain(ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST"))))
    return "the song's row menu offers no add to playlist";
  screens::OvPlaylistListViewController* chooser = nullptr;
  std::optional<ui::IndexPath> target;
  // Two things are caught in one wait: the chooser, and the playlist's row in it. The assignment
  // inside the condition leaves the row in `target`, and an empty result counts as not ready.
  if (!waitFor([&] {
        chooser = shown<screens::OvPlaylistListViewController>([](auto* l) { return l->viewType() == ViewTypeAddPlaylist; });
        return chooser && (target = playlistRow(*chooser, QString::fromLatin1(kPlaylistName)));
      }))
    return "add to playlist opened no chooser listing the playlist";
  // Finds the row afresh at each look and reads the tick from the cell's data. A playlist that is
  // not listed at that moment counts as not ticked.
  auto ticked = [&] {
    const auto found = playlistRow(*chooser, QString::fromLatin1(kPlaylistName));
    return found && chooser->cellData(*found).value<screens::PlaylistCellData>().checkOn;
  };
  // Clicking is tried until clickRow reports a click made, and stops there, so the row does not
  // get a second click. The tick is then waited for separately.
  if (!waitFor([&] { return windowcheck::clickRow(hands, chooser, *target); }) || !waitFor(ticked))
    return "a click on the playlist did not tick it";
  if (!windowcheck::clickComplete(hands, host)) return "the chooser did not close on Complete";
  return {};
}

// `members` is the number of songs the playlist must show. The screen can be up before its songs
// are, so the exact count is waited for and tested again at the end; a playlist with more or fewer
// songs gives null, as does one that cannot be opened.
screens::OvMusicListViewController* openPlaylist(Hands& hands, MainWindow& window, size_t members) {
  auto* list = openImported<screens::OvPlaylistListViewController>(hands, window, FeatureTypePlaylist, [](auto* l) {
    return l->viewType() == ViewTypePlaylist && playlistRow(*l, QString::fromLatin1(kPlaylistName));
  });
  if (!list || !windowcheck::clickRow(hands, list, *playlistRow(*list, QString::fromLatin1(kPlaylistName)))) return nullptr;
  screens::OvMusicListViewController* songs = nullptr;
  waitFor([&] {
    songs = visible<screens::OvMusicListViewController>(window);
    return songs && songs->viewType() == ViewTypePlaylistMusicList && songs->query() &&
           songs->query()->allMediaItems().size() == members;
  });
  return songs && songs->query() && songs->query()->allMediaItems().size() == members ? songs : nullptr;
}

std::string playlistSort(Hands& hands, MainWindow& window, const QString& out) {
  auto* host = window.findChild<ui::PresentationHost*>();
  if (!host) return "the window presents nothing";
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the songs were never imported";
  if (std::string wrong = makePlaylist(hands, window, *host); !wrong.empty()) return wrong;
  // Three of the four songs; Damson stays out. They are added one after another, so the playlist's
  // first order is the order of the calls.
  const std::vector<std::string> before{kTitles[0], kTitles[1], kTitles[2]};
  for (const std::string& title : before)
    if (std::string wrong = addToPlaylist(hands, window, *host, title.c_str()); !wrong.empty()) return wrong;
  auto* playlist = openPlaylist(hands, window, before.size());
  // The starting order is proved before anything is dragged. If adding had already changed it, the
  // swap would be judged against a wrong beginning.
  if (!playlist || listTitles(*playlist) != before) return "the playlist does not hold the three songs in order";
  // Its sort list, from the playlist's row menu.
  auto* list = openImported<screens::OvPlaylistListViewController>(hands, window, FeatureTypePlaylist, [](auto* l) {
    return l->viewType() == ViewTypePlaylist && playlistRow(*l, QString::fromLatin1(kPlaylistName));
  });
  if (!list) return "the playlist list does not show the playlist";
  if (!windowcheck::chooseFromRowMenu(hands, list, *playlistRow(*list, QString::fromLatin1(kPlaylistName)),
                                      plain(ui::Strings::ids("IDS_LBL_DIALOG_EDITPLAYLIST_SORTSONG2"))))
    return "the playlist's row menu offers no sort entry";
  screens::OvMusicListViewController* sort = nullptr;
  if (!waitFor([&] {
        sort = shown<screens::OvMusicListViewController>([](auto* l) { return l->viewType() == ViewTypePlaylistSortSong; });
        return sort && sort->query() && sort->query()->allMediaItems().size() == before.size();
      }))
    return "the sort list did not open with the playlist's songs";
  windowcheck::screenshot(out, "playlist-1-sorting");
  // The rows are found by title instead of by fixed numbers, so nothing is assumed about where the
  // sort list puts its first song.
  const auto first = songRow(*sort, kTitles[0]), second = songRow(*sort, kTitles[1]);
  if (!first || !second) return "the sort list does not show the first two songs";
  if (!dragOnto(hands, sort->tableView(), *second, *first)) return "the drag could not be made";
  // Beech, Alder, Cherry.
  const std::vector<std::string> after = swappedFirstTwo(before);
  QPointer<screens::OvMusicListViewController> open(sort);
  if (!waitFor([&] { return open && listTitles(*open) == after; }, std::chrono::seconds(20)))
    return "the sort list shows " + (open ? joined(listTitles(*open)) : std::string("nothing")) + " after the drop";
  windowcheck::screenshot(out, "playlist-2-dropped");
  // The drop is confirmed by Complete here, unlike up next and the quick functions, where the
  // order is checked as stored while the list is still open. What the playlist keeps is read only
  // after this, by opening it again.
  if (!windowcheck::clickComplete(hands, *host)) return "the sort list did not close on Complete";
  auto* again = openPlaylist(hands, window, before.size());
  if (!again) return "the playlist did not open again";
  if (listTitles(*again) != after) return "the playlist opened again holds " + joined(listTitles(*again));
  windowcheck::screenshot(out, "playlist-3-again");
  return {};
}

// ---- a streaming service's categories ----------------------------------------------------------

constexpr int64_t kSpotify = 5;

// The order as the preferences hold it, apart from what a screen shows. Nothing stored gives an
// empty list, and an entry that is no number falls back to -1, so both differ from the expected
// order.
std::vector<int64_t> storedStreamingOrder() {
  std::vector<int64_t> rows;
  const auto stored = PreferenceManager::sharedManager().getSortedCategoryListForKey(
      streamingui::OvStreamingDetailViewController::kSpotifyListKey);
  if (stored)
    for (const auto& value : *stored) rows.push_back(value.toInt(-1));
  return rows;
}

// The titles the list's rows show, top to bottom.
std::vector<std::string> shownCategories(streamingui::OvStreamingDetailViewController& list) {
  // Reads the titles through the list's cell data, the values its rows are given, and not from the
  // array behind them. A row without a title gives an empty string and fails the comparison.
  std::vector<std::string> titles;
  for (int row = 0; row < list.numberOfRows(0); ++row)
    titles.push_back(list.cellData({0, row}).toMap().value(QStringLiteral("title")).toString().toStdString());
  return titles;
}

// Finds the button anew at each call, which is why callers hand this function to clickWidget
// instead of keeping the pointer.
QWidget* spotifyButton(MainWindow& window) { return windowcheck::homeServiceButton(window, 5); }

streamingui::OvStreamingDetailViewController* openServiceCategories(Hands& hands, MainWindow& window) {
  if (!clickWidget(hands, [&] { return spotifyButton(window); })) return nullptr;
  streamingui::OvStreamingDetailViewController* list = nullptr;
  // The screen counts once it belongs to this service and has the two rows that the drag needs.
  // The same test is made again on return, since the pointer may be set although the wait ran out.
  waitFor([&] {
    list = visible<streamingui::OvStreamingDetailViewController>(window);
    return list && list->deviceType() == kSpotify && list->numberOfRows(0) >= 2;
  });
  return list && list->deviceType() == kSpotify && list->numberOfRows(0) >= 2 ? list : nullptr;
}

// Signed in from home's service button: the browser stand-in agrees, the program says it is
// done and its dialog is answered.
std::string signIn(Hands& hands, MainWindow& window) {
  if (!waitFor([&] { return spotifyButton(window) != nullptr; })) return "the home screen shows no streaming card";
  if (!clickWidget(hands, [&] { return spotifyButton(window); })) return "the service button could not be clicked";
  if (!waitFor([] { return OvSpotifyRemoteManager::sharedManager()->isLoggedIn(); }))
    return "the sign-in through the browser did not sign in";
  const QString complete = ui::Strings::ids("IDS_LOGIN_COMPLETE");
  // LogOutDialogView is also an OKCancelDialogView, so it is ruled out by type, and a dialog
  // already dismissed does not count. The title, in the program's language, singles out the
  // message that the sign-in is done.
  const auto doneDialog = [&]() -> OKCancelDialogView* {
    return windowcheck::shown<OKCancelDialogView>([&](OKCancelDialogView* d) {
      return !d->isDisimised() && !qobject_cast<LogOutDialogView*>(d) && d->oTitleLbl()->text() == complete;
    });
  };
  if (!waitFor([&] { return doneDialog() != nullptr; })) return "no dialog said the sign-in was done";
  // The dialog is closed before going on, as it would lie over the home screen and keep the
  // service button from being clicked. The guarded pointer covers a dialog that is deleted when it
  // closes.
  QPointer<OKCancelDialogView> dialog(doneDialog());
  if (!clickWidget(hands, [&]() -> QWidget* { return dialog ? dialog->oOnlyBtn() : nullptr; }) ||
      !waitFor([&] { return !dialog || !dialog->isVisible(); }))
    return "the sign-in's completion dialog could not be closed";
  return {};
}

std::string streamingSort(Hands& hands, MainWindow& window, const QString& out) {
  if (std::string wrong = signIn(hands, window); !wrong.empty()) return wrong;
  auto* categories = openServiceCategories(hands, window);
  if (!categories) return "the service button did not open the service's categories";
  const std::vector<int64_t> before = categories->oSelectedServiceArray();
  if (!clickBarButton(hands, "btn_listsorting")) return "the categories show no sort button";
  if (!waitFor([&] { return categories->isSortingEnable(); })) return "the sort button did not start sorting";
  windowcheck::screenshot(out, "streaming-1-sorting");
  if (!dragOnto(hands, categories->tableView(), {0, 1}, {0, 0})) return "the drag could not be made";
  std::vector<int64_t> after = before;
  std::swap(after[0], after[1]);
  // The order is checked in three places from here on: the list's own array, then the titles its
  // rows show, then the stored preference. A failure so tells which of them did not follow the
  // drop.
  if (!waitFor([&] { return categories->oSelectedServiceArray() == after; }, std::chrono::seconds(20)))
    return "the order list shows " + joined(categoryNames(categories->oSelectedServiceArray())) + " after the drop, not " +
           joined(categoryNames(after));
  if (shownCategories(*categories) != categoryNames(after))
    return "the order list's rows read " + joined(shownCategories(*categories));
  if (storedStreamingOrder() != after) return "the stored order is " + joined(categoryNames(storedStreamingOrder()));
  windowcheck::screenshot(out, "streaming-2-dropped");
  if (!clickBarButton(hands, "btn_listsorting") || !waitFor([&] { return !categories->isSortingEnable(); }))
    return "the sort button did not end sorting";
  // The rows are read once more because the list has left its sorting state, and the ordinary list
  // has to show the new order as well.
  if (shownCategories(*categories) != categoryNames(after))
    return "the categories read " + joined(shownCategories(*categories)) + " once sorting ended";
  // Back home by Escape, and the categories opened anew from the service button.
  QPointer<streamingui::OvStreamingDetailViewController> first(categories);
  // Up to three presses, as one Escape may not be enough to leave the screen. The loop ends as
  // soon as the screen is hidden or destroyed, so no Escape is sent on to the home screen.
  for (int i = 0; i < 3 && (first && first->isVisible()); ++i) {
    hands.key(XK_Escape);
    waitFor([&] { return !first || !first->isVisible(); }, std::chrono::seconds(10));
  }
  if (first && first->isVisible()) return "Escape did not leave the categories";
  auto* again = openServiceCategories(hands, window);
  if (!again) return "the service button did not open the categories again";
  // Checks the array and the rows of the list opened anew, so an order that lived only in the
  // earlier screen does not pass.
  if (again->oSelectedServiceArray() != after || shownCategories(*again) != categoryNames(after))
    return "the categories opened again read " + joined(shownCategories(*again));
  windowcheck::screenshot(out, "streaming-3-again");
  // The order list opened again shows the order too.
  if (!clickBarButton(hands, "btn_listsorting") || !waitFor([&] { return again->isSortingEnable(); }))
    return "the sort button did not start sorting again";
  if (shownCategories(*again) != categoryNames(after)) return "the order list opened again reads " + joined(shownCategories(*again));
  if (!clickBarButton(hands, "btn_listsorting") || !waitFor([&] { return !again->isSortingEnable(); }))
    return "the sort button did not end sorting again";
  return {};
}

// The fake streaming services' own program, its addresses put into this process's environment
// before the program reads them. Its request log is read on to its end, so it never blocks on a
// full pipe.
class FakeServices {
 public:
  // Starts the program, reads its addresses and leaves a thread reading the rest. It reports no
  // error itself: on a failed step it returns early and ready() stays false, which main turns into
  // a failure.
  explicit FakeServices(const std::string& program) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end. The copy is made before the two
    // original descriptors are closed, and after that only standard output leads to the pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    const bool spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, args, environ) == 0;
    // The parent also gives up its own write end right after this. While it stayed open, the
    // reading side would not see the end of the log when the child exits, and the destructor would
    // wait for the reading thread without end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The process id is reset because posix_spawn need not leave a usable value on failure. The
    // destructor signals and waits only for an id above zero.
    if (!spawned) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    // From here the stream owns the read end, and closing the stream in the destructor closes the
    // descriptor with it.
    log_ = ::fdopen(fds[0], "r");
    if (!log_) return;
    // The addresses come first, closed by the comment line.
    char line[1024];
    while (std::fgets(line, sizeof line, log_)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      // A line starting with # ends the addresses and is the only thing that sets ready_. If the
      // program exits before printing one, the loop ends at the end of the output and ready_ stays
      // false.
      if (text.rfind("#", 0) == 0) {
        ready_ = true;
        break;
      }
      // "export NAME=value" has its equals sign at position 11, so the name is the 4 characters
      // from position 7 and the value starts at 12. Only the first equals sign divides, so a value
      // may hold others. Lines of another form are passed over.
      const std::string prefix = "export ";
      const size_t equals = text.find('=');
      if (text.rfind(prefix, 0) != 0 || equals == std::string::npos) continue;
      ::setenv(text.substr(prefix.size(), equals - prefix.size()).c_str(), text.substr(equals + 1).c_str(), 1);
    }
    // Started only after the loop above is finished, so the stream has one reader at a time. The
    // thread gets a copy of the stream pointer and ends when the child's output does.
    drain_ = std::thread([log = log_] {
      char rest[1024];
      while (std::fgets(rest, sizeof rest, log)) {
      }
    });
  }
  // The order matters. The child is ended and waited for first, which closes the last write end
  // and lets the reading thread come to the end of the log. Only when that thread has been joined
  // is the stream closed, since it reads from it until then.
  ~FakeServices() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (log_) std::fclose(log_);
  }
  // One object owns the child process, the stream and the thread. A second owner would signal and
  // close them twice, so main builds it in place with emplace.
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  FILE* log_ = nullptr;
  std::thread drain_;
  bool ready_ = false;
};

// ---- the fixtures ------------------------------------------------------------------------------

// Four quiet songs of a minute in `folder` (8 kHz keeps the files small).
bool writeSongs(const std::filesystem::path& folder, const char* album) {
  std::filesystem::create_directories(folder);
  // Raised once per song while the tags are written, so the tracks are numbered as in kTitles:
  // Alder 1 to Damson 4. The length given is 8000 * 60 = 480000 samples, a minute at 8000 a
  // second.
  int track = 0;
  for (const char* title : kTitles)
    if (!windowcheck::writeFlac(folder / (std::string(title) + ".flac"),
                                {{"TITLE", title}, {"ALBUM", album}, {"ARTIST", "Orchard"}, {"TRACKNUMBER", std::to_string(++track)}},
                                8000, 16, 8000 * 60, windowcheck::quietSample))
      return false;
  return true;
}

}  // namespace

// Works in three parts: the mode's files and environment are prepared, then the program is started
// and its window driven, and last the result is reported. The preparation comes first so that the
// program finds everything in place as it starts.
int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s up-next|quick-functions|library-sort|playlist-sort|streaming-sort [--out DIR] "
                 "[--fake-streaming PROGRAM]\n",
                 kWho);
    return 2;
  }
  const std::string mode = argv[1];
  QString out;
  std::string fakeProgram;
  // Options come in pairs of a name and a value. A last name without a value is ignored, and so is
  // a pair with an unknown name.
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--out") out = QString::fromLocal8Bit(argv[i + 1]);
    else if (std::string(argv[i]) == "--fake-streaming") fakeProgram = argv[i + 1];
  }
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  // Declared before the program object and so destroyed after it: the fake service goes on
  // answering until the program is gone. It stays empty in the other modes.
  std::optional<FakeServices> services;

  if (mode == "up-next") {
    // The user's Music folder: the songs and a playlist file that lists them.
    if (!writeSongs(home.music() / "Orchard", "Orchard")) return fail("cannot write the songs");
    // The playlist stands in the Music folder itself and names the songs relative to that place,
    // as "Orchard/Alder.flac", so its entries must match the folder and file names that writeSongs
    // was given.
    std::ofstream list(home.music() / "Dusk Reel.m3u");
    list << "#EXTM3U\n#PLAYLIST:" << kPlaylistName << "\n";
    for (const char* title : kTitles) list << "Orchard/" << title << ".flac\n";
  } else if (mode == "quick-functions" || mode == "library-sort" || mode == "playlist-sort") {
    if (!writeSongs(home.documents() / "Orchard", "Orchard")) return fail("cannot write the songs");
  } else if (mode == "streaming-sort") {
    // A missing tool of the test is a skip and not a failure, as nothing has been learned about
    // the program. Both tools are tested before anything is installed or started.
    if (fakeProgram.empty() || ::access(fakeProgram.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "%s: SKIPPED: the fake streaming service's program is not built\n", kWho);
      return kSkip;
    }
    if (!windowcheck::onPath("curl")) {
      std::fprintf(stderr, "%s: SKIPPED: no curl to stand in for the browser of the sign-in\n", kWho);
      return kSkip;
    }
    if (!windowcheck::installSignInBrowser(std::filesystem::path(home.root()) / "bin")) return fail("cannot install the browser stand-in");
    services.emplace(fakeProgram);
    if (!services->ready()) return fail("the fake streaming service did not start");
    ::setenv("ORVALO_NET_INTERFACE", "lo", 1);
  } else {
    return fail("no mode " + mode);
  }

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  quickui::registerQuickScreens();
  if (mode == "streaming-sort") streamingui::registerStreamingScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::KeptQuickFunctions keptQuickFunctions;
  // Stays empty while all goes well. Failures are gathered here instead of returned at once, so
  // that the screenshot and the quitting below still take place.
  std::string failure;
  {
    MainWindow* window = program.launch();
    if (!window) {
      failure = "the program did not show its window";
    } else {
      window->raise();
      window->activateWindow();
      // The outcome is not looked at: if the window does not become active in time, the steps are
      // tried all the same and report their own failures.
      waitFor([&] { return window->isActiveWindow(); });
      if (mode == "up-next") {
        // The songs are indexed after the program has started, so the steps wait for the first of
        // them. Failing here is told apart from a failure of the list itself.
        failure = waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeiTunes); }) ? upNext(hands, *window, out)
                                                                                      : "the Music folder's songs were never indexed";
      } else if (mode == "quick-functions") {
        // Three functions the user made earlier, in this order.
        auto& manager = OvQuickFunctionManager::sharedManager();
        // Stored one by one in the order that quickFunctions expects to see. If one cannot be
        // stored, the failure is set and the steps in the window are left out.
        for (const char* name : {"Morning Run", "Night Bus", "Sunday"})
          if (!manager.addNewItem(std::make_shared<OvQuickFunctionItem>(name))) failure = "a quick function could not be stored";
        if (failure.empty()) failure = quickFunctions(hands, *window, out);
      } else if (mode == "library-sort") {
        failure = waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); }) ? librarySort(hands, *window, out)
                                                                                        : "the songs were never imported";
      } else if (mode == "playlist-sort") {
        failure = playlistSort(hands, *window, out);
      } else {
        // Only streaming-sort can come here, because an unknown mode has already ended the program
        // above.
        failure = streamingSort(hands, *window, out);
      }
      // Taken before quitting, while the window still shows the state in which the step failed.
      if (!failure.empty()) windowcheck::screenshot(out, "x-failed");
    }
    // Reached on both paths, also when no window came up, and before the result is reported.
    program.quit();
  }
  if (!failure.empty()) return fail(mode + ": " + failure);
  std::fprintf(stderr, "%s %s: every step held\n", kWho, mode.c_str());
  return 0;
}
