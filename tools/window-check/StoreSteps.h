// What the store window checks share: the notices, clicks that wait for their widget, typing
// into a field, a track's download button, the fake store's held answers, and the files and
// library rows compared after a download.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QFontInfo>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "stores/ui/import/ImportAlbumDetailViewController.h"
#include "stores/ui/import/ImportCells.h"
#include "screens/home/HomeCards.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace storecheck {

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::shared_ptr<BaseMediaItem> importedSong(const std::string& title) {
  DocumentMediaQuery query;
  query.loadSongsWithFilter(*BaseMediaQueryFilter::filter());
  for (const auto& item : query.allMediaItems())
    if (item && item->title() == title) return item;
  return nullptr;
}

inline OKCancelDialogView* notice() {
  return windowcheck::shown<OKCancelDialogView>([](OKCancelDialogView* d) { return !d->isDisimised(); });
}

// Closes the notice and waits until it has gone from the screen: a click meant for what lies
// under it would land on the notice while it fades.
inline bool closeNotice(windowcheck::Hands& hands) {
  return windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn") &&
         windowcheck::waitFor([] { return windowcheck::shown<OKCancelDialogView>() == nullptr; });
}

inline QString noticeTitle() {
  OKCancelDialogView* dialog = nullptr;
  if (!windowcheck::waitFor([&] { return (dialog = notice()) != nullptr; })) return {};
  return dialog->oTitleLbl()->text();
}

// A store's message as the notice shows it: the client's message whole as its title (its code in
// brackets at the end), nothing under it. What is wrong with the notice, or nothing.
inline std::string noticeShowsStoreMessage(const std::string& message) {
  const QString text = QString::fromStdString(message);
  if (!text.endsWith(QLatin1Char(']'))) return "the store's message carries no code: " + message;
  if (noticeTitle() != text) return "the notice's title is not the store's message: " + noticeTitle().toStdString();
  OKCancelDialogView* dialog = notice();
  if (!dialog || (dialog->oMessageLbl()->isVisible() && !dialog->oMessageLbl()->text().isEmpty()))
    return "the notice adds a line under the store's message";
  return {};
}

template <class Screen>
Screen* visibleScreen(MainWindow& window) {
  Screen* screen = nullptr;
  windowcheck::waitFor([&] { return (screen = windowcheck::visible<Screen>(window)) != nullptr; });
  return screen;
}

// A screen that slides in moves its widgets: a pointer click waits until the widget stays put
// between two looks.
inline bool cameToRest(QWidget* widget) {
  QPoint last(-1, -1);
  return windowcheck::waitFor([&] {
    windowcheck::settle();
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    const bool still = widget->isVisible() && at == last;
    last = at;
    return still;
  });
}

// A click goes where the widget is seen: a closing dialog's fading overlay may still lie on it.
inline bool clickWidget(windowcheck::Hands& hands, QWidget* widget) {
  if (!widget) return false;
  windowcheck::settle();
  windowcheck::waitFor([&] {
    windowcheck::settle();
    QWidget* top = QApplication::widgetAt(widget->mapToGlobal(widget->rect().center()));
    return top && (top == widget || widget->isAncestorOf(top));
  });
  hands.click(widget);
  return true;
}

// Types into a field after a click on it (the field's text replaced).
inline bool typeInto(windowcheck::Hands& hands, QLineEdit* field, const std::string& text) {
  if (!clickWidget(hands, field)) return false;
  if (!windowcheck::waitFor([&] { return field->hasFocus(); })) return false;
  field->selectAll();
  return hands.type(text) && windowcheck::waitFor([&] { return field->text().toStdString() == text; });
}

// Waits until the store has held `count` answers, the window's events running meanwhile: a
// click's release may still be on its way to the program when the click returns, and a wait
// that blocked the event loop would keep it from the button.
inline bool storeHeld(fakehttp::LoopbackHttpServer& server, size_t count) {
  return windowcheck::waitFor([&] { return server.waitForStalls(count, std::chrono::milliseconds(0)); });
}

// The track's download button in its row, clicked where it is painted.
inline bool clickDownloadButton(storesui::ImportAlbumBase* album, int row) {
  // The row's centre is in the viewport's own coordinates.
  const auto centre = windowcheck::rowCentre(album, {0, row});
  if (!centre) return false;
  auto* viewport = album->tableView()->view()->viewport();
  const QModelIndex index = album->tableView()->view()->indexAt(*centre);
  if (!index.isValid()) return false;
  const QRect button = storesui::ImportSongCell::downloadRect(album->tableView()->view()->visualRect(index));
  windowcheck::click(viewport, button.center());
  return true;
}

// The track's row shows that its file is in as the window paints it: a grey title, and nothing
// where the download button was.
inline bool shownAsDownloaded(storesui::ImportAlbumBase* album, int row) {
  if (!album->trackCell(row) || !album->trackCell(row)->isDownloaded()) return false;
  if (album->trackCell(row)->titleColor() != storesui::ImportSongCell::invalidTitleColor()) return false;
  auto* view = album->tableView()->view();
  const QModelIndex index = album->tableView()->model()->indexFor({0, row});
  if (!index.isValid()) return false;
  view->scrollTo(index);
  windowcheck::settle();
  const QRect button = storesui::ImportSongCell::downloadRect(view->visualRect(index));
  if (!view->viewport()->rect().contains(button)) return false;
  const QImage seen = view->viewport()->grab(button).toImage();
  for (int y = 0; y < seen.height(); ++y)
    for (int x = 0; x < seen.width(); ++x) {
      const QColor c = seen.pixelColor(x, y);
      if (c.red() < 230 || c.green() < 230 || c.blue() < 230) return false;
    }
  return true;
}

// Deletes a downloaded track from its row's menu (the menu a right click shows, its entry
// triggered) and confirms; what went wrong, or nothing.
template <class Screen>
std::string deleteFromRowMenu(windowcheck::Hands& hands, Screen* screen, ui::IndexPath path) {
  {
    auto menu = screen->tableView()->editMenuFor(path);
    QAction* remove = nullptr;
    for (QAction* a : menu->actions())
      if (windowcheck::plain(a->text()) == ui::Strings::ids("IDS_BTN_DELETE")) remove = a;
    if (!remove) return "the row's menu offered no delete";
    remove->trigger();
  }
  if (const QString title = noticeTitle(); title != ui::Strings::ids("IDS_LBL_DIALOG_DELETEDOWNLOAD_TITLE"))
    return "the delete asked nothing; shown: " + title.toStdString();
  if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oDeleteBtn")) return "the delete could not be confirmed";
  return {};
}
inline std::string deleteFromRowMenu(windowcheck::Hands& hands, storesui::ImportAlbumBase* album, int row) {
  return deleteFromRowMenu(hands, album, ui::IndexPath{0, row});
}

// Signs out from the period choice of the purchase list on screen: said so, then back home.
// The sign-in form against a store that is down (503) and then one that holds its answer: each
// time the network message, the button disabled while the store is slow, and the form kept with
// its button free again. `store` scripts the sign-in endpoint `path`; `stalls` counts the answers
// held so far in this run. Returns what went wrong, or nothing.
template <class Store>
std::string signInToldWhenDownOrSlow(windowcheck::Hands& hands, Store& store, const char* path, QAbstractButton* signIn,
                                     const QString& out, size_t& stalls) {
  const QString networkMessage = ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  store.scriptResponse(path, fakehttp::Response::text(503, "Service Unavailable"));
  clickWidget(hands, signIn);
  if (noticeTitle() != networkMessage) return "a store that is down did not show the network message";
  windowcheck::screenshot(out, "2-store-down");
  if (!closeNotice(hands)) return "the message could not be closed";
  if (!windowcheck::waitFor([&] { return signIn->isEnabled(); }) || !cameToRest(signIn))
    return "the sign-in button stayed disabled after the store was down";
  // The answer held: the button stays disabled and nothing is said until it comes (an empty
  // answer: the network message).
  fakehttp::Response held = fakehttp::Response::json("{}");
  held.stallAt = 0;
  store.scriptResponse(path, held);
  clickWidget(hands, signIn);
  if (!storeHeld(store.server(), ++stalls)) return "the slow sign-in never reached the store";
  windowcheck::settle();
  if (signIn->isEnabled() || notice()) return "the sign-in button was free, or a message up, while the store was slow";
  windowcheck::screenshot(out, "2-store-slow");
  store.server().releaseStalls();
  if (noticeTitle() != networkMessage) return "the slow store's answer did not show the network message";
  if (!closeNotice(hands)) return "the message could not be closed";
  if (!windowcheck::waitFor([&] { return signIn->isEnabled(); }) || !cameToRest(signIn))
    return "the sign-in button stayed disabled after the slow store";
  return {};
}

template <class List, class Filter>
std::string signOutFromPeriods(windowcheck::Hands& hands, MainWindow& window, const QString& out, const char* shot) {
  List* list = nullptr;
  if (!windowcheck::waitFor([&] { return (list = windowcheck::visible<List>(window)) != nullptr; }))
    return "the purchase list is not on screen";
  if (!windowcheck::clickRow(hands, list, {0, 0})) return "the period row could not be clicked";
  auto* filter = visibleScreen<Filter>(window);
  if (!filter) return "the period choice did not open";
  windowcheck::settle();
  if (!windowcheck::clickRow(hands, filter, {1, 0})) return "the sign-out row could not be clicked";
  if (noticeTitle() != ui::Strings::ids("IDS_BTN_DID_SIGNOUT_MESSAGE")) return "the sign-out was not told";
  windowcheck::screenshot(out, shot);
  if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn")) return "the sign-out notice could not be closed";
  if (!windowcheck::waitFor([&] { return windowcheck::visible<screens::OtherSoundServiceTableViewCell>(window) != nullptr; }))
    return "the sign-out did not return home";
  return {};
}

}  // namespace storecheck
