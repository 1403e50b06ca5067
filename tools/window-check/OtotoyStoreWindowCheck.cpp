// ototoy-store-window: the OTOTOY store in the program's real window against the fake OTOTOY
// store. A fresh home; the store sells an album of three FLAC tracks this month and a track in
// 2024. From the home screen's OTOTOY tile the sign-in form opens: a wrong password is told and
// keeps the form, the right one closes it and the purchase list shows this half year. The period
// choice switches to 2024 and back. The album opens; Download All fetches every track: the first
// is answered "being prepared" once and is fetched again on its own, the third is held by the
// store and its button clicked to cancel it. The two files equal the served ones, the library
// lists them and their rows are painted with the downloaded mark, the third is not there. One track is deleted from its row's menu: its file and
// song go. The single of 2024 is downloaded from its one-track screen and deleted from its row in the
// purchase list. Signing out from the period choice says so, returns home and logs out at the store.
// Each step's screen is saved with --out.
//   ototoy-store-window [--out DIR]   (under xvfb-run; CTest runs it)
// Exit status 0 when every step holds, 77 without XTest.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "StoreSteps.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/stores/FakeOtotoyStore.h"
#include "platform/LocalizedString.h"
#include "screens/home/HomeCards.h"
#include "stores/ototoy/OtotoyManager.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/import/ImportAlbumDetailViewController.h"
#include "stores/ui/import/ImportFilterViewController.h"
#include "stores/ui/import/ImportListViewController.h"
#include "stores/ui/import/StoreSignInViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"

namespace {

using namespace storecheck;
using windowcheck::waitFor;

constexpr const char* kWho = "ototoy-store-window";
constexpr const char* kMail = "listener";  // letters only: what the test keyboard map types
constexpr const char* kPassword = "rightone";
constexpr int64_t kAlbumCode = 5001, kOldCode = 5002;
// A purchase is known by its first track's code.
constexpr int64_t kAlbumID = kAlbumCode * 100 + 1, kOldID = kOldCode * 100 + 1;
constexpr uint32_t kRateHz = 48000;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

bool asked(FakeOtotoyStore& store, const std::string& path) {
  for (const auto& request : store.requests())
    if (request.path == path) return true;
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  // Three short FLAC tracks of distinct tones: the first is prepared once, the third held after
  // a quarter (a byte now and then, so the client's idle time-out cannot end it first).
  FakeOtotoyStore store(kMail, kPassword);
  store.addArtist({"77", "The Quiet Hours", "quiet hours"});
  const char* titles[] = {"Lantern One", "Lantern Two", "Lantern Three"};
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d 09:00:00", &today);
  std::vector<std::string> served;
  for (int t = 1; t <= 3; ++t) {
    const auto file = std::filesystem::path(home.root()) / ("served" + std::to_string(t) + ".flac");
    if (!windowcheck::writeFlac(file, {{"TITLE", titles[t - 1]}, {"ALBUM", "Lanterns"}, {"ARTIST", "The Quiet Hours"}},
                                kRateHz, 24, kRateHz / 2,
                                [t](uint32_t frame, int channel) { return windowcheck::toneSample(330.0 * t, kRateHz, frame, channel) * 256; }))
      return fail("cannot write the served tracks");
    served.push_back(readAll(file));
    FakeOtotoyStore::Track track;
    track.code = std::to_string(kAlbumCode * 100 + t);
    track.pcode = std::to_string(kAlbumCode);
    track.acode = "77";
    track.title = titles[t - 1];
    track.ptitle = "Lanterns";
    track.purchaseDate = date;
    track.bitDepth = "24";
    track.freq = "48000";
    track.content = served.back();
    if (t == 1) track.acceptedCount = 1;
    if (t == 3) {
      fakehttp::Response held;
      held.stallAt = served.back().size() / 4;
      held.stallTrickle = std::chrono::seconds(2);
      track.fault = held;
    }
    store.addTrack(track);
  }
  FakeOtotoyStore::Track old;
  old.code = std::to_string(kOldID);
  old.pcode = std::to_string(kOldCode);
  old.acode = "77";
  old.title = old.ptitle = "Northern Wind";
  old.purchaseDate = "2024-06-10 09:00:00";
  old.content = served[0];
  store.addTrack(old);
  ::setenv("ORVALO_OTOTOY_BASE_URL", store.apiBase().c_str(), 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  storesui::registerStoreScreens();
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  OtotoyManager& ototoy = OtotoyManager::sharedManager();
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);

  // The OTOTOY tile: without a session, the sign-in form.
  screens::OtherSoundServiceTableViewCell* stores = nullptr;
  if (!waitFor([&] { return (stores = windowcheck::visible<screens::OtherSoundServiceTableViewCell>(*window)) != nullptr; }))
    return fail("the home screen shows no store tiles");
  windowcheck::settle();
  if (stores->serviceTiles().size() < 3) return fail("the home screen has no OTOTOY tile");
  QPushButton* tile = stores->serviceTiles().at(2);
  windowcheck::click(tile, tile->rect().center());
  auto* form = visibleScreen<storesui::OtotoySignInViewController>(*window);
  if (!form) return fail("the OTOTOY tile did not open the sign-in form");
  if (!cameToRest(form->mailAddressTF())) return fail("the sign-in form did not come to rest");
  if (form->passwordTF()->echoMode() != QLineEdit::Password) return fail("the password is echoed");
  windowcheck::screenshot(out, "1-signin");
  if (!typeInto(hands, form->mailAddressTF(), kMail) || !typeInto(hands, form->passwordTF(), "wrong"))
    return fail("the form's fields could not be typed into");
  clickWidget(hands, form->signInBtn());
  if (noticeTitle().toStdString() != platform::localizedString("IDS_LBL_WRONG_ID_PWD"))
    return fail("a wrong password was not told");
  windowcheck::screenshot(out, "2-wrong-password");
  if (!closeNotice(hands)) return fail("the message could not be closed");
  if (!windowcheck::visible<storesui::OtotoySignInViewController>(*window)) return fail("the form closed after a wrong password");
  if (ototoy.isSignedIn()) return fail("a wrong password left a session");
  if (!waitFor([&] { return form->signInBtn()->isEnabled(); }) || !cameToRest(form->signInBtn()))
    return fail("the sign-in button stayed disabled after the wrong password");
  if (!typeInto(hands, form->passwordTF(), kPassword)) return fail("the password could not be typed again");

  // The store down, then slow: the network message each time, and the form kept.
  size_t stalls = 0;
  if (const std::string why = signInToldWhenDownOrSlow(hands, store, "/nas/auth/login", form->signInBtn(), out, stalls); !why.empty())
    return fail(why);
  const QString networkMessage = ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  fakehttp::Response held = fakehttp::Response::json("{}");
  held.stallAt = 0;
  if (ototoy.isSignedIn()) return fail("a failed sign-in left a session");
  clickWidget(hands, form->signInBtn());

  // Signed in: this half year's purchase.
  storesui::ImportOtotoyListViewController* list = nullptr;
  auto listShows = [&](int rows, int64_t id) {
    return waitFor([&] {
      list = windowcheck::visible<storesui::ImportOtotoyListViewController>(*window);
      return list && !windowcheck::visible<storesui::OtotoySignInViewController>(*window) &&
             list->purchaseRowCount() == rows && list->indexOfPurchaseID(id) && !list->isRequestIndicatorShown();
    });
  };
  if (!listShows(1, kAlbumID)) return fail("the purchase list of this half year did not show after the sign-in");
  if (!ototoy.isSignedIn()) return fail("no session after the sign-in");
  windowcheck::screenshot(out, "3-list");

  // 2024, then the half year again.
  auto choosePeriod = [&](int row) -> bool {
    if (!windowcheck::clickRow(hands, list, {0, 0})) return false;
    auto* filter = visibleScreen<storesui::ImportOtotoyFilterViewController>(*window);
    if (!filter) return false;
    windowcheck::settle();
    return windowcheck::clickRow(hands, filter, {0, row});
  };
  if (!choosePeriod(today.tm_year + 1900 - 2024 + 1)) return fail("the period 2024 could not be chosen");
  if (!listShows(1, kOldID)) return fail("the list of 2024 did not show its purchase");
  windowcheck::screenshot(out, "4-year");

  // The single of 2024 (one track): opened, its track downloaded, and back in the list deleted
  // from its row's menu.
  if (!windowcheck::clickRow(hands, list, {1, *list->indexOfPurchaseID(kOldID)})) return fail("the single's row could not be clicked");
  storesui::ImportOtotoyAlbumDetailViewController* singleScreen = nullptr;
  if (!waitFor([&] {
        singleScreen = windowcheck::visible<storesui::ImportOtotoyAlbumDetailViewController>(*window);
        return singleScreen && singleScreen->numberOfRows(0) == 1 && !singleScreen->isRequestIndicatorShown();
      }))
    return fail("the single did not show its track");
  if (!cameToRest(singleScreen->tableView()) || !clickDownloadButton(singleScreen, 0))
    return fail("the single's download button could not be clicked");
  if (!waitFor([&] { return singleScreen->trackCell(0)->isDownloadActionHidden(); })) return fail("the single did not download");
  const auto single = ototoy.purchase(kOldID);
  if (!single || !single->track(1)) return fail("the single's record went");
  const auto singleFile = home.documents() / single->track(1)->fileName();
  if (!std::filesystem::exists(singleFile)) return fail("the single's file is not there");
  if (auto* stack = singleScreen->navStack()) stack->pop(true);
  if (!listShows(1, kOldID)) return fail("the list of 2024 did not come back");
  if (const std::string wrong = deleteFromRowMenu(hands, list, {1, *list->indexOfPurchaseID(kOldID)}); !wrong.empty())
    return fail("the downloaded single in the list: " + wrong);
  if (!waitFor([&] { return !std::filesystem::exists(singleFile); })) return fail("the deleted single's file stayed");
  windowcheck::screenshot(out, "4-year-single-deleted");

  // A slow listing of a year without purchases: the spinner while the answer is held, then the
  // network message (an answer without a result); read again, the year says in words that it
  // has none.
  store.scriptResponse("/nas/list/tracks", held);
  if (!choosePeriod(today.tm_year + 1900 - 2025 + 1)) return fail("the period 2025 could not be chosen");
  if (!storeHeld(store.server(), ++stalls)) return fail("the slow listing never reached the store");
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportOtotoyListViewController>(*window);
        return list && list->isRequestIndicatorShown();
      }))
    return fail("no spinner while the store was slow to list");
  windowcheck::screenshot(out, "4-year-slow");
  store.server().releaseStalls();
  if (noticeTitle() != networkMessage) return fail("the slow listing's empty answer did not show the network message");
  if (!closeNotice(hands)) return fail("the message could not be closed");
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportOtotoyListViewController>(*window);
        return list && !list->isRequestIndicatorShown() && list->refreshButton() && list->refreshButton()->isEnabled();
      }))
    return fail("the spinner stayed, or refresh stayed off, after the store did not answer");
  // Nothing was read: the list must not say that the year has no purchases.
  if (list->isEmptyNoteShown()) return fail("a listing that failed said: " + list->emptyNote()->text().toStdString());
  list->refreshButton()->click();
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportOtotoyListViewController>(*window);
        return list && !list->isRequestIndicatorShown() && list->purchaseRowCount() == 0 && list->isEmptyNoteShown() &&
               !list->emptyNote()->text().trimmed().isEmpty();
      }))
    return fail("a year without purchases did not say so");
  windowcheck::screenshot(out, "4-year-empty");
  if (!choosePeriod(0)) return fail("the half year could not be chosen again");
  if (!listShows(1, kAlbumID)) return fail("the half year's list did not come back");

  // The album: Download All.
  if (!windowcheck::clickRow(hands, list, {1, *list->indexOfPurchaseID(kAlbumID)})) return fail("the album row could not be clicked");
  storesui::ImportOtotoyAlbumDetailViewController* albumScreen = nullptr;
  if (!waitFor([&] {
        albumScreen = windowcheck::visible<storesui::ImportOtotoyAlbumDetailViewController>(*window);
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
  if (store.fileRequests(std::to_string(kAlbumID)) != 2) return fail("the track being prepared was not fetched again once");
  windowcheck::screenshot(out, "6-downloading");
  if (!clickDownloadButton(albumScreen, 2)) return fail("the third track's button could not be clicked");
  if (!waitFor([&] { return albumScreen->trackCell(2)->downloadActionView().progressStatus() == 0; }))
    return fail("the cancel did not return the third track to its download button");
  store.server().releaseStalls();
  if (!waitFor([&] { return albumScreen->albumDownloadEnable(); })) return fail("download all stayed disabled after the cancel");
  const auto record = ototoy.purchase(kAlbumID);
  if (!record) return fail("the album's record went");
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
  if (!importedSong(titles[0])) return fail("the delete took the other track's song too");
  windowcheck::screenshot(out, "8-deleted");

  // Sign out from the period choice: said so, back home, the session gone at the store too.
  if (auto* stack = albumScreen->navStack()) stack->pop(true);
  if (const std::string wrong = signOutFromPeriods<storesui::ImportOtotoyListViewController, storesui::ImportOtotoyFilterViewController>(
          hands, *window, out, "9-signed-out");
      !wrong.empty())
    return fail(wrong);
  if (ototoy.isSignedIn()) return fail("the session stayed after the sign-out");
  if (!waitFor([&] { return asked(store, "/nas/auth/logout"); })) return fail("the store was never told of the sign-out");
  std::fprintf(stderr, "%s: every step held\n", kWho);
  program.quit();
  return 0;
}
