// eorvalo-store-window: the e-orvalo store in the program's real window against the fake
// e-orvalo downloader service. A fresh home; an order of this month holds an album of three FLAC
// tracks, an order of 2024 a single track. From the home screen's e-orvalo tile the device key
// form opens: a wrong key is told and keeps the form, the right one registers the device; the
// store leaves the first device check unanswered, which the list says in words, and its Update
// button lists again: the purchase list shows this half year. The period choice switches to 2024 and back. The album
// opens; Download All fetches every track while the third is held by the store, whose button is
// clicked to cancel it: the two files equal the served ones and the library lists them, the
// third is not there. One track is deleted from its row's menu: its file and song go. Signing
// out from the period choice says so, returns home and forgets the device's token. Each step's
// screen is saved with --out.
//   eorvalo-store-window [--out DIR]   (under xvfb-run; CTest runs it)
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
#include "fakes/stores/FakeEOrvaloStore.h"
#include "screens/home/HomeCards.h"
#include "stores/eorvalo/EOrvaloManager.h"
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

constexpr const char* kWho = "eorvalo-store-window";
constexpr const char* kNamespace = "http://dl.store.example/dlws/4.0/";
constexpr const char* kDeviceKey = "devicekey";  // letters only: what the test keyboard map types
constexpr const char* kAlbumTitle = "Tidelines";
constexpr const char* kOldTitle = "Northern Wind";
constexpr uint32_t kRateHz = 48000;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The list's purchase of that title, by its id.
std::optional<int64_t> purchaseTitled(EOrvaloManager& client, const std::string& title) {
  const auto data = client.purchasedData();
  for (const int64_t id : client.purchaseIDList())
    if (auto it = data.find(id); it != data.end() && it->second && it->second->title() == title) return id;
  return std::nullopt;
}

// The album screen's track of a row (each row is a record of its own).
std::shared_ptr<PurchaseTrackItem> albumTrack(EOrvaloManager& client, int row) {
  const auto ids = client.purchaseAlbumIDList();
  if (row < 0 || size_t(row) >= ids.size()) return nullptr;
  const auto data = client.purchasedAlbumData();
  const auto it = data.find(ids[size_t(row)]);
  return it == data.end() || !it->second ? nullptr : it->second->track(int64_t(row) + 1);
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  // Three short FLAC tracks of distinct tones; the third is held after a quarter (a byte now and
  // then, so the client's idle time-out cannot end it first).
  FakeEOrvaloStore store(kNamespace, kDeviceKey);
  const char* titles[] = {"Tideline One", "Tideline Two", "Tideline Three"};
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  gmtime_r(&now, &today);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT00:00:01", &today);
  FakeEOrvaloStore::Goods album{"G1", "Album", kAlbumTitle, "The Quiet Hours", {}};
  std::vector<std::string> served;
  for (int t = 1; t <= 3; ++t) {
    const auto file = std::filesystem::path(home.root()) / ("served" + std::to_string(t) + ".flac");
    if (!windowcheck::writeFlac(file, {{"TITLE", titles[t - 1]}, {"ALBUM", kAlbumTitle}, {"ARTIST", "The Quiet Hours"}},
                                kRateHz, 24, kRateHz / 2,
                                [t](uint32_t frame, int channel) { return windowcheck::toneSample(275.0 * t, kRateHz, frame, channel) * 256; }))
      return fail("cannot write the served tracks");
    served.push_back(readAll(file));
    album.items.push_back({std::to_string(t), "Primary", "TL-" + std::to_string(t), titles[t - 1], "flac", "FLAC 48kHz/24bit",
                           served.back()});
  }
  fakehttp::Response heldFile;
  heldFile.stallAt = served.back().size() / 4;
  heldFile.stallTrickle = std::chrono::seconds(2);
  store.setFileFault("TL-3", heldFile);
  store.addOrder({"7001", date, {album}});
  FakeEOrvaloStore::Goods single{"G2", "Track", kOldTitle, "The Quiet Hours", {}};
  single.items.push_back({"1", "Primary", "NW-1", kOldTitle, "flac", "FLAC 48kHz/24bit", served[0]});
  store.addOrder({"6001", "2024-06-10T09:00:00", {single}});
  ::setenv("ORVALO_EORVALO_BASE_URL", store.baseUrl().c_str(), 1);
  ::setenv("ORVALO_EORVALO_NAMESPACE", kNamespace, 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  storesui::registerStoreScreens();
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  EOrvaloManager& eorvalo = EOrvaloManager::sharedManager();
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);

  // The e-orvalo tile: without a registered device, the device key form.
  screens::OtherSoundServiceTableViewCell* stores = nullptr;
  if (!waitFor([&] { return (stores = windowcheck::visible<screens::OtherSoundServiceTableViewCell>(*window)) != nullptr; }))
    return fail("the home screen shows no store tiles");
  windowcheck::settle();
  if (stores->serviceTiles().size() < 2) return fail("the home screen has no e-orvalo tile");
  QPushButton* tile = stores->serviceTiles().at(1);
  windowcheck::click(tile, tile->rect().center());
  auto* form = visibleScreen<storesui::EOrvaloSignInViewController>(*window);
  if (!form || !form->deviceKey()) return fail("the e-orvalo tile did not open the device key form");
  if (!cameToRest(form->deviceKey())) return fail("the device key form did not come to rest");
  windowcheck::screenshot(out, "1-signin");
  if (!typeInto(hands, form->deviceKey(), "wrongkey")) return fail("the device key could not be typed");
  clickWidget(hands, form->signInBtn());
  if (noticeTitle().trimmed().isEmpty()) return fail("a wrong device key was not told");
  windowcheck::screenshot(out, "2-wrong-key");
  if (!closeNotice(hands)) return fail("the message could not be closed");
  if (!windowcheck::visible<storesui::EOrvaloSignInViewController>(*window)) return fail("the form closed after a wrong key");
  if (eorvalo.isRegistered()) return fail("a wrong key registered the device");
  if (!waitFor([&] { return form->signInBtn()->isEnabled(); }) || !cameToRest(form->signInBtn()))
    return fail("the sign-in button stayed disabled after the wrong key");
  if (!typeInto(hands, form->deviceKey(), kDeviceKey)) return fail("the device key could not be typed again");

  // The store down, then slow: the network message each time, and the form kept.
  size_t stalls = 0;
  if (const std::string why = signInToldWhenDownOrSlow(hands, store, "RegDevice", form->signInBtn(), out, stalls); !why.empty())
    return fail(why);
  const QString networkMessage = ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  fakehttp::Response held = fakehttp::Response::json("{}");
  held.stallAt = 0;
  if (eorvalo.isRegistered()) return fail("a failed registration left a token");

  // Registered, but the store leaves the device check unanswered (held, then the connection
  // ends without an envelope): the list says so in words instead of spinning on, and its Update
  // button lists again.
  store.scriptResponse("GetDeviceStatus", held);
  clickWidget(hands, form->signInBtn());
  if (!storeHeld(store.server(), ++stalls)) return fail("the device check never reached the store");
  storesui::ImportEOrvaloListViewController* list = nullptr;
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportEOrvaloListViewController>(*window);
        return list && !windowcheck::visible<storesui::EOrvaloSignInViewController>(*window) && list->isRequestIndicatorShown();
      }))
    return fail("no purchase list with its spinner while the device check was held");
  windowcheck::screenshot(out, "3-device-check-held");
  store.server().releaseStalls();
  if (noticeTitle() != networkMessage) return fail("an unanswered device check did not say so: " + noticeTitle().toStdString());
  windowcheck::screenshot(out, "3-device-check-unanswered");
  if (!closeNotice(hands)) return fail("the message could not be closed");
  if (!eorvalo.isRegistered()) return fail("an unanswered device check cost the device its registration");
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportEOrvaloListViewController>(*window);
        return list && !list->isRequestIndicatorShown() && list->refreshButton() && list->refreshButton()->isEnabled() &&
               list->refreshButton()->isVisible();
      }))
    return fail("the spinner stayed, or Update was not there, after the device check went unanswered");
  clickWidget(hands, list->refreshButton());

  // Registered: this half year's album.
  auto listShows = [&](const char* title) {
    return waitFor([&] {
      list = windowcheck::visible<storesui::ImportEOrvaloListViewController>(*window);
      if (!list || windowcheck::visible<storesui::EOrvaloSignInViewController>(*window) || list->isRequestIndicatorShown())
        return false;
      const auto id = purchaseTitled(eorvalo, title);
      return list->purchaseRowCount() == 1 && id && list->indexOfPurchaseID(*id);
    });
  };
  if (!listShows(kAlbumTitle)) return fail("the purchase list of this half year did not show after the sign-in");
  if (!eorvalo.isRegistered()) return fail("no token after the sign-in");
  windowcheck::screenshot(out, "3-list");

  // 2024, then the half year again.
  auto choosePeriod = [&](int row) -> bool {
    if (!windowcheck::clickRow(hands, list, {0, 0})) return false;
    auto* filter = visibleScreen<storesui::ImportEOrvaloFilterViewController>(*window);
    if (!filter) return false;
    windowcheck::settle();
    return windowcheck::clickRow(hands, filter, {0, row});
  };
  std::tm local{};
  localtime_r(&now, &local);
  if (!choosePeriod(local.tm_year + 1900 - 2024 + 1)) return fail("the period 2024 could not be chosen");
  if (!listShows(kOldTitle)) return fail("the list of 2024 did not show its purchase");
  windowcheck::screenshot(out, "4-year");

  // A slow listing of a year without purchases: the spinner while the order list is held, then
  // the network message (not an envelope); read again, the year says in words that it has none.
  store.scriptResponse("GetOrderList", held);
  if (!choosePeriod(local.tm_year + 1900 - 2025 + 1)) return fail("the period 2025 could not be chosen");
  if (!storeHeld(store.server(), ++stalls)) return fail("the slow listing never reached the store");
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportEOrvaloListViewController>(*window);
        return list && list->isRequestIndicatorShown();
      }))
    return fail("no spinner while the store was slow to list");
  windowcheck::screenshot(out, "4-year-slow");
  store.server().releaseStalls();
  if (noticeTitle() != networkMessage) return fail("the slow listing's answer did not show the network message");
  if (!closeNotice(hands)) return fail("the message could not be closed");
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportEOrvaloListViewController>(*window);
        return list && !list->isRequestIndicatorShown() && list->refreshButton() && list->refreshButton()->isEnabled();
      }))
    return fail("the spinner stayed, or refresh stayed off, after the store did not answer");
  // Nothing was read: the list must not say that the year has no purchases.
  if (list->isEmptyNoteShown()) return fail("a listing that failed said: " + list->emptyNote()->text().toStdString());
  list->refreshButton()->click();
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportEOrvaloListViewController>(*window);
        return list && !list->isRequestIndicatorShown() && list->purchaseRowCount() == 0 && list->isEmptyNoteShown() &&
               !list->emptyNote()->text().trimmed().isEmpty();
      }))
    return fail("a year without purchases did not say so");
  windowcheck::screenshot(out, "4-year-empty");
  if (!choosePeriod(0)) return fail("the half year could not be chosen again");
  if (!listShows(kAlbumTitle)) return fail("the half year's list did not come back");

  // The album: Download All; the third track is held, then cancelled from its button.
  if (!windowcheck::clickRow(hands, list, {1, *list->indexOfPurchaseID(*purchaseTitled(eorvalo, kAlbumTitle))}))
    return fail("the album row could not be clicked");
  storesui::ImportEOrvaloAlbumDetailViewController* albumScreen = nullptr;
  if (!waitFor([&] {
        albumScreen = windowcheck::visible<storesui::ImportEOrvaloAlbumDetailViewController>(*window);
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
  if (!waitFor([&] { return albumScreen->albumDownloadEnable(); })) return fail("download all stayed disabled after the cancel");
  std::shared_ptr<PurchaseTrackItem> tracks[3];
  for (int row = 0; row < 3; ++row)
    if (!(tracks[row] = albumTrack(eorvalo, row))) return fail("the album's track records went");
  const auto documents = home.documents();
  for (int row = 0; row < 2; ++row)
    if (readAll(documents / tracks[row]->fileName()) != served[size_t(row)])
      return fail("track " + std::to_string(row + 1) + "'s file is not the served one");
  if (std::filesystem::exists(documents / tracks[2]->fileName())) return fail("the cancelled track left a file");
  if (!waitFor([&] { return importedSong(titles[0]) && importedSong(titles[1]); })) return fail("the library does not list the tracks");
  if (importedSong(titles[2])) return fail("the library lists the cancelled track");
  windowcheck::screenshot(out, "7-cancelled");
  if (OKCancelDialogView* open = notice()) return fail("a notice is up after the cancel: " + open->oTitleLbl()->text().toStdString());

  // Delete the second track from its row's menu.
  if (const std::string wrong = deleteFromRowMenu(hands, albumScreen, 1); !wrong.empty()) return fail(wrong);
  if (!waitFor([&] { return !std::filesystem::exists(documents / tracks[1]->fileName()) && !importedSong(titles[1]); }))
    return fail("the deleted track's file or song stayed");
  // The album is read again from the store after a delete: its rows go and come back.
  if (!waitFor([&] {
        return albumScreen->numberOfRows(0) == 3 && !albumScreen->isRequestIndicatorShown() && albumScreen->trackCell(1) &&
               !albumScreen->trackCell(1)->isDownloadActionHidden() && albumScreen->trackCell(0)->isDownloadActionHidden();
      }))
    return fail("the deleted track did not offer its download again");
  if (!importedSong(titles[0])) return fail("the delete took the other track's song too");
  windowcheck::screenshot(out, "8-deleted");

  // Sign out from the period choice: said so, back home, the token gone.
  if (auto* stack = albumScreen->navStack()) stack->pop(true);
  if (const std::string wrong =
          signOutFromPeriods<storesui::ImportEOrvaloListViewController, storesui::ImportEOrvaloFilterViewController>(
              hands, *window, out, "9-signed-out");
      !wrong.empty())
    return fail(wrong);
  if (eorvalo.isRegistered()) return fail("the token stayed after the sign-out");
  std::fprintf(stderr, "%s: every step held\n", kWho);
  program.quit();
  return 0;
}
