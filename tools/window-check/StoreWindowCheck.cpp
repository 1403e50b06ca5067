// store-window: the mora store in the program's real window against the fake mora store. A fresh
// home; the store sells an album of three FLAC tracks and a single this month and an album in
// an earlier year. From the home screen's mora tile the sign-in form opens: a wrong password
// shows the store's message (its code under it, smaller) and keeps the form, the right one closes
// it and the purchase list shows this half year. The period choice switches to the earlier year and back. The album
// opens; Download All fetches every track while the third is held by the store, whose button is
// clicked to cancel it: the two files equal the served ones, the library lists them and their
// rows are painted with the downloaded mark, the third is not there. One track is deleted from its row's menu (the menu a right click shows,
// its entry triggered): its file and song go. Signing
// out from the period choice says so and returns home with the session gone. Each step's screen
// is saved with --out.
//   store-window [--out DIR]   (under xvfb-run; CTest runs it)
// Exit status 0 when every step holds, 77 without XTest.
#include <QApplication>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "StoreSteps.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/stores/FakeMoraStore.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "screens/home/HomeCards.h"
#include "stores/mora/MoraManager.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/import/ImportAlbumDetailViewController.h"
#include "stores/ui/import/ImportFilterViewController.h"
#include "stores/ui/import/ImportListViewController.h"
#include "stores/ui/import/StoreSignInViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace {

using namespace storecheck;
using windowcheck::waitFor;

constexpr const char* kWho = "store-window";
constexpr const char* kToken = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
constexpr const char* kMail = "listener";  // letters only: what the test keyboard map types
constexpr const char* kPassword = "rightone";
constexpr int64_t kAlbumID = 880, kSingleID = 881, kOldID = 882;
constexpr uint32_t kRateHz = 48000;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  // Three short FLAC tracks of distinct tones; the third is held by the store after a quarter.
  FakeMoraStore store(kToken, kMail, kPassword);
  std::vector<std::string> served;
  const char* titles[] = {"Harbour One", "Harbour Two", "Harbour Three"};
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  FakeMoraStore::Purchase album;
  album.purchaseId = kAlbumID;
  album.year = today.tm_year + 1900;
  album.month = today.tm_mon + 1;
  album.title = "Harbour Lights";
  album.artistName = "The Quiet Hours";
  for (int t = 1; t <= 3; ++t) {
    const auto file = std::filesystem::path(home.root()) / ("served" + std::to_string(t) + ".flac");
    if (!windowcheck::writeFlac(file, {{"TITLE", titles[t - 1]}, {"ALBUM", "Harbour Lights"}, {"ARTIST", "The Quiet Hours"}},
                                kRateHz, 24, kRateHz / 2,
                                [t](uint32_t frame, int channel) { return windowcheck::toneSample(220.0 * t, kRateHz, frame, channel) * 256; }))
      return fail("cannot write the served tracks");
    served.push_back(readAll(file));
    std::optional<fakehttp::Response> hold;
    if (t == 3) {
      fakehttp::Response held;
      held.stallAt = served.back().size() / 4;
      // A byte now and then: a still connection would end in the client's idle time-out (a
      // failed download) when the check is slow to reach its cancel.
      held.stallTrickle = std::chrono::seconds(2);
      hold = held;
    }
    album.tracks.push_back({t, titles[t - 1], 9000 + t, served.back(), hold});
  }
  store.addPurchase(album);
  FakeMoraStore::Purchase single = album;
  single.purchaseId = kSingleID;
  single.title = "Paper Boats";
  single.tracks = {{1, "Paper Boats", 9100, served[0], {}}};
  store.addPurchase(single);
  FakeMoraStore::Purchase old = single;
  old.purchaseId = kOldID;
  old.year = 2024;
  old.month = 6;
  old.title = "Northern Wind";
  store.addPurchase(old);
  ::setenv("ORVALO_MORA_BASE_URL", store.baseUrl().c_str(), 1);
  ::setenv("ORVALO_MORA_CLIENT_TOKEN", kToken, 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  storesui::registerStoreScreens();
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MoraManager& mora = MoraManager::sharedManager();
  // Typed keys go to the active window.
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);

  // The mora tile: without a session, the sign-in form.
  screens::OtherSoundServiceTableViewCell* stores = nullptr;
  if (!waitFor([&] { return (stores = windowcheck::visible<screens::OtherSoundServiceTableViewCell>(*window)) != nullptr; }))
    return fail("the home screen shows no store tiles");
  windowcheck::settle();
  // The tile may lie below the home screen's fold: clicked where it is, as the demo card is.
  QPushButton* tile = stores->serviceTiles().at(0);
  windowcheck::click(tile, tile->rect().center());
  auto* form = visibleScreen<storesui::MoraSignInViewController>(*window);
  if (!form) return fail("the mora tile did not open the sign-in form");
  if (!cameToRest(form->mailAddressTF())) return fail("the sign-in form did not come to rest");
  windowcheck::screenshot(out, "1-signin");
  if (!typeInto(hands, form->mailAddressTF(), kMail) || !typeInto(hands, form->passwordTF(), "wrong"))
    return fail("the form's fields could not be typed into");
  clickWidget(hands, form->signInBtn());
  if (const std::string wrong = noticeShowsStoreMessage(MoraManager::errorMessageFromCode("EM0301101").value_or("?"));
      !wrong.empty())
    return fail("a wrong password: " + wrong);
  ui::settle();  // the message faded in whole for the picture
  windowcheck::screenshot(out, "2-wrong-password");
  if (!closeNotice(hands)) return fail("the message could not be closed");
  if (!windowcheck::visible<storesui::MoraSignInViewController>(*window)) return fail("the form closed after a wrong password");
  if (!typeInto(hands, form->passwordTF(), kPassword)) return fail("the password could not be typed again");

  // The store down, then slow: the network message each time, and the form kept.
  size_t stalls = 0;
  if (const std::string why = signInToldWhenDownOrSlow(hands, store, "/meta/signin.do", form->signInBtn(), out, stalls); !why.empty())
    return fail(why);
  const QString networkMessage = ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  fakehttp::Response held = fakehttp::Response::json("{}");
  held.stallAt = 0;
  clickWidget(hands, form->signInBtn());

  // Signed in: the list of the last six months.
  storesui::ImportListViewController* list = nullptr;
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportListViewController>(*window);
        return list && !windowcheck::visible<storesui::MoraSignInViewController>(*window) && list->purchaseRowCount() == 2 &&
               !list->isRequestIndicatorShown();
      }))
    return fail("the purchase list of this half year did not show after the sign-in");
  if (!mora.isSignedIn()) return fail("no session after the sign-in");
  windowcheck::screenshot(out, "3-list");

  // The earlier year, then the half year again.
  auto choosePeriod = [&](int row) -> bool {
    if (!windowcheck::clickRow(hands, list, {0, 0})) return false;
    auto* filter = visibleScreen<storesui::ImportFilterViewController>(*window);
    if (!filter) return false;
    windowcheck::settle();
    return windowcheck::clickRow(hands, filter, {0, row});
  };
  if (!choosePeriod(today.tm_year + 1900 - 2024 + 1)) return fail("the period 2024 could not be chosen");
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportListViewController>(*window);
        return list && list->purchaseRowCount() == 1 && list->indexOfPurchaseID(kOldID) && !list->isRequestIndicatorShown();
      }))
    return fail("the list of 2024 did not show its purchase");
  windowcheck::screenshot(out, "4-year");

  // A slow listing of a year without purchases: the spinner while a month's answer is held,
  // then that month's message (the answer cut short); read again, the year says in words that
  // it has none.
  store.scriptResponse("/meta/purchaseHistory.do", held);
  if (!choosePeriod(today.tm_year + 1900 - 2025 + 1)) return fail("the period 2025 could not be chosen");
  if (!storeHeld(store.server(), ++stalls)) return fail("the slow listing never reached the store");
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportListViewController>(*window);
        return list && list->isRequestIndicatorShown();
      }))
    return fail("no spinner while the store was slow to list");
  windowcheck::screenshot(out, "4-year-slow");
  store.server().releaseStalls();
  if (noticeTitle() != networkMessage) return fail("the slow listing's cut answer did not show the network message");
  if (!closeNotice(hands)) return fail("the message could not be closed");
  // The listing stopped there: the spinner goes, and the refresh button reads the year whole.
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportListViewController>(*window);
        return list && !list->isRequestIndicatorShown() && list->refreshButton() && list->refreshButton()->isEnabled();
      }))
    return fail("the spinner stayed, or refresh stayed off, after the store did not answer");
  list->refreshButton()->click();
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportListViewController>(*window);
        return list && !list->isRequestIndicatorShown() && list->purchaseRowCount() == 0 && list->isEmptyNoteShown() &&
               !list->emptyNote()->text().trimmed().isEmpty();
      }))
    return fail("a year without purchases did not say so");
  windowcheck::screenshot(out, "4-year-empty");
  if (!choosePeriod(0)) return fail("the half year could not be chosen again");
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportListViewController>(*window);
        return list && list->purchaseRowCount() == 2 && !list->isRequestIndicatorShown();
      }))
    return fail("the half year's list did not come back");

  // The album: Download All; the third track is held, then cancelled from its button.
  if (!windowcheck::clickRow(hands, list, {1, *list->indexOfPurchaseID(kAlbumID)})) return fail("the album row could not be clicked");
  storesui::ImportAlbumDetailViewController* albumScreen = nullptr;
  if (!waitFor([&] {
        albumScreen = windowcheck::visible<storesui::ImportAlbumDetailViewController>(*window);
        return albumScreen && albumScreen->numberOfRows(0) == 3 && !albumScreen->isRequestIndicatorShown();
      }))
    return fail("the album did not show its three tracks");
  windowcheck::screenshot(out, "5-album");
  QPushButton* downloadAll = albumScreen->headerView()->oAllDownloadBtn();
  if (!cameToRest(downloadAll) || !waitFor([&] { return downloadAll->isEnabled(); }))
    return fail("the album screen did not come to rest with download all enabled");
  clickWidget(hands, downloadAll);
  if (!storeHeld(store.server(), ++stalls)) return fail("the third track was never asked for");
  if (!waitFor([&] {
        return albumScreen->trackCell(0)->isDownloadActionHidden() && albumScreen->trackCell(1)->isDownloadActionHidden() &&
               albumScreen->trackCell(2)->downloadActionView().progressStatus() == 2;
      }))
    return fail("two tracks did not arrive with the third downloading");
  windowcheck::screenshot(out, "6-downloading");
  if (!clickDownloadButton(albumScreen, 2)) return fail("the third track's button could not be clicked");
  if (!waitFor([&] { return albumScreen->trackCell(2)->downloadActionView().progressStatus() == 0; }))
    return fail("the cancel did not return the third track to its download button");
  store.server().releaseStalls();
  if (!albumScreen->albumDownloadEnable()) return fail("download all stayed disabled after the cancel");
  const auto record = mora.purchase(kAlbumID);
  const auto documents = home.documents();
  for (int t = 1; t <= 2; ++t)
    if (readAll(documents / record->track(t)->fileName()) != served[size_t(t - 1)])
      return fail("track " + std::to_string(t) + "'s file is not the served one");
  if (std::filesystem::exists(documents / record->track(3)->fileName())) return fail("the cancelled track left a file");
  if (!waitFor([&] { return importedSong(titles[0]) && importedSong(titles[1]); })) return fail("the library does not list the tracks");
  if (importedSong(titles[2])) return fail("the library lists the cancelled track");
  if (!waitFor([&] { return shownAsDownloaded(albumScreen, 0) && shownAsDownloaded(albumScreen, 1); }))
    return fail("the downloaded tracks are not shown as downloaded");
  if (shownAsDownloaded(albumScreen, 2)) return fail("the cancelled track is shown as downloaded");
  windowcheck::screenshot(out, "7-cancelled");
  if (OKCancelDialogView* open = notice()) return fail("a notice is up after the cancel: " + open->oTitleLbl()->text().toStdString());

  // Delete the second track from its row's menu.
  if (const std::string wrong = deleteFromRowMenu(hands, albumScreen, 1); !wrong.empty()) return fail(wrong);
  if (!waitFor([&] { return !std::filesystem::exists(documents / record->track(2)->fileName()) && !importedSong(titles[1]); }))
    return fail("the deleted track's file or song stayed");
  if (!waitFor([&] { return !albumScreen->trackCell(1)->isDownloadActionHidden(); }))
    return fail("the deleted track did not offer its download again");
  windowcheck::screenshot(out, "8-deleted");

  // Sign out from the period choice: said so, back home, the session gone.
  if (auto* stack = albumScreen->navStack()) stack->pop(true);
  if (const std::string wrong = signOutFromPeriods<storesui::ImportListViewController, storesui::ImportFilterViewController>(
          hands, *window, out, "9-signed-out");
      !wrong.empty())
    return fail(wrong);
  if (mora.isSignedIn()) return fail("the session stayed after the sign-out");
  std::fprintf(stderr, "%s: every step held\n", kWho);
  program.quit();
  return 0;
}
