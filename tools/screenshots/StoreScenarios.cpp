// The demo songs' screen as the home screen's demo card opens it, its confirmation, its
// download progress dialog part-way, and the dialog after a finished download. The store screens
// against the fake mora store run in this process: the three sign-in forms, a purchase list with
// a track in each download state, a period without purchases, the list offline, the period
// choice, an album with its tracks, the progress rings at 0, 37 and 100 %, the metered-network
// question and the import settings dialog.
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "Scenarios.h"
#include "fakes/stores/FakeMoraStore.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/mora/MoraManager.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/demo/DownloadProgressDialogView.h"
#include "stores/ui/import/ImportAlbumDetailViewController.h"
#include "stores/ui/import/ImportListViewController.h"
#include "stores/ui/import/StoreScreenEnvironment.h"
#include "stores/ui/settings/ImportSettingDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

// The screens are registered before the container is made, because the container is given only a
// view type and its content has to be found by that. The other demo scenarios call this first and
// open their dialog on top.
void demoScreen(Stage& stage) {
  storesui::registerStoreScreens();
  auto* list = new shell::ListContainerViewController(ViewTypeDemo);
  list->setHeaderTitle(ui::Strings::ids("IDS_LBL_SPECIAL_SECTION"));
  presentInNavigation(stage, list);
}

// ---- The fake mora store in this process ----------------------------------------------------------

constexpr const char* kToken = "0000000000000000000000000000000000000000000000000000000000000000";
// Used twice: the fake store is built with this pair and storeWorld signs in with it.
constexpr const char* kMail = "listener@example.com";
constexpr const char* kPassword = "secret";

// The values run on from 701, so kAlbum is 705 and kSecondAlbum 706. The first four are named
// after the state listInEveryState leaves them in; the store itself delivers them all alike.
// int64_t matches the type the id parameters take.
enum Purchase : int64_t { kDownloaded = 701, kDownloading, kWaiting, kIdle, kAlbum, kSecondAlbum };

// Members are destroyed in reverse order, so the manager goes before the store it talks to. Keep
// the store declared first.
struct StoreWorld {
  std::unique_ptr<FakeMoraStore> store;
  std::unique_ptr<MoraManager> mora;
  // The reachability the manager and the screens are told: 0 is no network, 1 the normal case and
  // 2 a metered connection.
  int status = 1;
};

// Made on first use and kept until the program ends. The reachability lambdas come back here each
// time they are asked, so writing `status` takes effect without installing anything again.
StoreWorld& world() {
  static StoreWorld w;
  return w;
}

// Returns false after 20 seconds without the condition coming true. The callers go on regardless
// and check the pointers they need, so a stuck screen costs time but does not stop the run.
bool settleUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ui::settle();
  }
  return true;
}

// Signed in to the fake store, whose purchases of this month are named in the stage's language.
MoraManager& storeWorld(Stage& stage, int reachability = 1) {
  storesui::registerStoreScreens();
  StoreWorld& w = world();
  // Written on each call, so a scenario does not inherit the network state of the one before it.
  w.status = reachability;
  // The fake and its manager are made once, so the titles keep the language of the first stage
  // that came here.
  if (!w.store) {
    w.store = std::make_unique<FakeMoraStore>(kToken, kMail, kPassword);
    // Purchases dated this month fall in the default period and outside 2013, the year
    // store-list-empty asks for.
    const storesui::YearMonth today = storesui::currentYearMonth();
    auto add = [&](int64_t id, int tracks, const QString& title, const QString& artist, int64_t media, int64_t rate,
                   const char* bits) {
      FakeMoraStore::Purchase p;
      p.purchaseId = id;
      p.year = today.year;
      p.month = today.month;
      p.title = title.toStdString();
      p.artistName = artist.toStdString();
      p.mediaType = media;
      p.samplingFreq = rate;
      p.bitPerSample = bits;
      // Track titles repeat after five: a sixth track would be "Morning Light" again. The longest
      // purchase here has exactly five.
      const char* names[] = {"Morning Light", "Slow River", "Paper Boats", "Northern Wind", "Last Train"};
      // Numbers start at 1 and the file id is the purchase id times ten plus the number, so track
      // 2 of kAlbum is 7052. The files are 2000 bytes of filler.
      for (int t = 1; t <= tracks; ++t) p.tracks.push_back({t, names[(t - 1) % 5], id * 10 + t, std::string(2000, 'x'), {}});
      w.store->addPurchase(p);
    };
    add(kDownloaded, 1, stage.text("Morning Light", "朝の光"), stage.text("Aya Mori", "森 彩"), 8, 96000, "24");
    add(kDownloading, 1, stage.text("Slow River", "ゆるやかな川"), stage.text("The Quiet Hours", "静かな時間"), 8, 192000, "24");
    add(kWaiting, 1, stage.text("Paper Boats", "紙の舟"), stage.text("Ken Arai", "新井 健"), 6, 44100, "16");
    // store-metered taps this one: it has to stay a hi-res purchase and stay undownloaded, or the
    // question is not asked.
    add(kIdle, 1, stage.text("Northern Wind", "北風"), stage.text("Aya Mori", "森 彩"), 9, 2822400, "1");
    // albumScreen waits for exactly five rows, so this track count and that condition belong
    // together.
    add(kAlbum, 5, stage.text("Harbour Lights", "港の灯り"), stage.text("The Quiet Hours", "静かな時間"), 8, 96000, "24");
    add(kSecondAlbum, 3, stage.text("Songs for a Long Drive", "長いドライブのための歌"), stage.text("Ken Arai", "新井 健"), 8,
        48000, "24");
    ::setenv("ORVALO_MORA_BASE_URL", w.store->baseUrl().c_str(), 1);
    ::setenv("ORVALO_MORA_CLIENT_TOKEN", kToken, 1);
    // A manager of its own and not MoraManager::sharedManager(), which freshAccounts in
    // StoreReachScenarios.cpp signs out and clears.
    w.mora = std::make_unique<MoraManager>();
    w.mora->setDownloadFolder(std::filesystem::temp_directory_path() / "orvalo-shots-store");
    // Reads the status at the moment of asking, so store-metered can change it after the list is
    // already up.
    w.mora->setReachabilityStatus([] { return world().status; });
  }
  // Installed on each call and not only the first, because freshAccounts in
  // StoreReachScenarios.cpp replaces the environment with an empty one.
  storesui::installStoreScreenEnvironment({.mora = w.mora.get(), .reachabilityStatus = [] { return world().status; }, .today = {}});
  // The session is kept from scenario to scenario; signing in happens only when there is none, and
  // it has to finish before a list asks for purchases.
  if (!w.mora->isSignedIn()) {
    w.mora->moraSignin(kMail, kPassword);
    settleUntil([&] { return w.mora->isSignedIn(); });
  }
  return *w.mora;
}

shell::ListContainerViewController* storeContainer(Stage& stage, int64_t viewType, const QString& title) {
  auto* container = new shell::ListContainerViewController(viewType);
  container->setHeaderTitle(title);
  presentInNavigation(stage, container);
  return container;
}

// Opens the list fresh and returns it once it has settled, or null when the container holds some
// other screen. Filter year 0 is the default period.
storesui::ImportListViewController* purchaseList(Stage& stage, int64_t filterYear = 0, int reachability = 1) {
  MoraManager& mora = storeWorld(stage, reachability);
  // The manager outlives the scenario, and listInEveryState writes download states into its
  // purchases. Clearing them makes the list load from the store instead of showing those.
  mora.clearPurchases();
  shell::listPlayManager().setImportFilterYear(filterYear);
  auto* container = storeContainer(stage, ViewTypeImportList, ui::Strings::ids("IDS_LBL_PURCHASE_SECTION"));
  auto* list = dynamic_cast<storesui::ImportListViewController*>(container->contentVC());
  // Loading ends either with rows or with the note that there are none, and the year 2013 ends
  // with the note. Without a network neither comes, so waiting would only use up the 20 seconds.
  if (list && reachability != 0)
    settleUntil([&] { return !list->isRequestIndicatorShown() && (list->purchaseRowCount() > 0 || list->isEmptyNoteShown()); });
  return list;
}

// The list with a track in each state: downloaded, downloading at 37 %, waiting, idle.
storesui::ImportListViewController* listInEveryState(Stage& stage) {
  auto* list = purchaseList(stage);
  if (!list) return nullptr;
  MoraManager& mora = *world().mora;
  // No file is downloaded here: the states are written straight into the manager's records. Both
  // the purchase and its track get the status, so the row and the album behind it agree.
  if (auto done = mora.purchase(kDownloaded)) {
    if (auto track = done->track(1)) {
      track->setDownloadComplete(true);
      track->setDownloadStatus(3);
    }
    done->setDownloadStatus(3);
  }
  if (auto waiting = mora.purchase(kWaiting)) {
    waiting->setDownloadStatus(1);
    if (auto track = waiting->track(1)) track->setDownloadStatus(1);
  }
  // The rows have to take up the states written above first; the progress is then reported on top
  // of them.
  list->reloadList();
  // Reports 37 of 100 for track 1 of purchase 702 directly to the list, as if a download were
  // running, so the ring stands at the same place in each run.
  list->downloadProgress(kDownloading, 1, 37, 100);
  ui::settle();
  return list;
}

// Opens kAlbum from the purchase list and puts its tracks into fixed states. An empty `percents`
// gives the mixed picture; otherwise entry i is the progress of track i + 1. Null means that the
// list, the purchase or the album screen was not found.
storesui::ImportAlbumDetailViewController* albumScreen(Stage& stage, const std::vector<int64_t>& percents) {
  MoraManager& mora = storeWorld(stage);
  mora.clearPurchases();
  shell::listPlayManager().setImportFilterYear(0);
  auto* listContainer = storeContainer(stage, ViewTypeImportList, ui::Strings::ids("IDS_LBL_PURCHASE_SECTION"));
  auto* list = dynamic_cast<storesui::ImportListViewController*>(listContainer->contentVC());
  if (!list) return nullptr;
  settleUntil([&] { return list->purchaseRowCount() > 0 && !list->isRequestIndicatorShown(); });
  const auto row = list->indexOfPurchaseID(kAlbum);
  if (!row) return nullptr;
  // Selects the row by a direct call, in section 1 where the purchases are. No click is simulated
  // here, unlike in StoreReachScenarios.cpp.
  list->didSelectRow({1, *row});
  ui::settle();
  storesui::ImportAlbumDetailViewController* album = nullptr;
  // The album opens in a new container on the navigation stack. Until that container is on top,
  // the cast of its content gives null and the wait goes on, so the list underneath is not
  // mistaken for the album.
  settleUntil([&] {
    auto* nav = listContainer->navStack();
    auto* top = nav ? dynamic_cast<shell::ListContainerViewController*>(nav->topScreen()) : nullptr;
    album = top ? dynamic_cast<storesui::ImportAlbumDetailViewController*>(top->contentVC()) : nullptr;
    return album && album->numberOfRows(0) == 5 && !album->isRequestIndicatorShown();
  });
  if (!album) return nullptr;
  auto record = mora.purchase(kAlbum);
  if (percents.empty()) {
    // Track 1 in, track 2 at 37 %, track 3 waiting, the rest idle.
    if (auto t = record->track(1)) {
      t->setDownloadComplete(true);
      t->setDownloadStatus(3);
    }
    if (auto t = record->track(3)) t->setDownloadStatus(1);
    album->reloadList();
    album->downloadProgress(kAlbum, 2, 37, 100);
  } else {
    album->reloadList();
    // With {0, 37, 100}, track 1 stands at 0, track 2 at 37 and track 3 at 100 %. Tracks 4 and 5
    // get no report and stay idle.
    for (size_t i = 0; i < percents.size(); ++i) album->downloadProgress(kAlbum, int64_t(i) + 1, percents[i], 100);
  }
  ui::settle();
  return album;
}

}  // namespace

void addStoreScenarios(std::vector<Scenario>& list) {
  list.push_back({"demo", "the demo songs: introduction and link, the five formats with their sizes, the artist",
                  [](Stage& s) { demoScreen(s); }});
  list.push_back({"demo-confirm", "the demo songs with the download confirmation of one song", [](Stage& s) {
                    demoScreen(s);
                    // The null handler means that no answer is acted on: the dialog is only there
                    // to be seen, and no download starts.
                    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD"), QString(),
                                                      ui::Strings::ids("IDS_BTN_OK"), ui::Strings::ids("IDS_BTN_CANCEL"),
                                                      nullptr);
                    ui::settle();
                  }});
  list.push_back({"demo-progress", "the demo songs under the download progress dialog at 37 %", [](Stage& s) {
                    demoScreen(s);
                    DownloadProgressDialogView* dialog = DownloadProgressDialogView::show(false);
                    // Given by hand, since no download runs behind the dialog.
                    dialog->updateProgress(37, 100);
                    ui::settle();
                  }});
  list.push_back({"demo-finished", "the demo songs after a finished download: the closing dialog", [](Stage& s) {
                    demoScreen(s);
                    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FINISHED"), QString(),
                                                      ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
                    ui::settle();
                  }});

  // ---- Stores ----
  const std::pair<const char*, int64_t> forms[] = {
      {"store-signin-mora", ViewTypeMoraSignin}, {"store-signin-eorvalo", ViewTypeEOrvaloSignin},
      {"store-signin-ototoy", ViewTypeOtotoySignin}};
  // The init-capture copies the view type into the lambda, because a structured binding cannot be
  // captured by name in C++17 and `forms` is gone when the scenario runs. The names are string
  // literals and outlive the array.
  for (const auto& [name, viewType] : forms)
    list.push_back({name, "a store's sign-in form as the home tile presents it without a session", [viewType = viewType](Stage& s) {
                      storesui::registerStoreScreens();
                      storeContainer(s, viewType, ui::Strings::ids("IDS_LBL_PURCHASE_SECTION"));
                    }});
  list.push_back({"store-signin-error", "the mora sign-in form after a wrong password: the store's message", [](Stage& s) {
                    storesui::registerStoreScreens();
                    // No password is typed or sent. The form is opened empty and the message is
                    // looked up from a store code and shown over it.
                    storeContainer(s, ViewTypeMoraSignin, ui::Strings::ids("IDS_LBL_PURCHASE_SECTION"));
                    // As the sign-in shows it: the message, then the store's code named as such.
                    storesui::showStoreNotice(
                        QString::fromStdString(MoraManager::errorMessageFromCode("EM0301101").value_or("")));
                    ui::settle();
                  }});
  list.push_back({"store-list", "the mora purchases of the last six months: a track downloaded, one at 37 %, one "
                                "waiting, one idle, two albums",
                  [](Stage& s) { listInEveryState(s); }});
  list.push_back({"store-list-empty", "the mora purchases of a year without purchases: the empty state in words",
                  [](Stage& s) { purchaseList(s, 2013); }});
  list.push_back({"store-list-offline", "the mora purchase list without a network: the network text, no rows",
                  [](Stage& s) { purchaseList(s, 0, 0); }});
  list.push_back({"store-list-loading", "the mora purchase list while a listing runs: the spinner", [](Stage& s) {
                    auto* l = purchaseList(s);
                    if (!l) return;
                    // Emptied after a normal load, so that the refresh starts with no rows and the
                    // spinner stands alone.
                    world().mora->clearPurchases();
                    // The listing goes nowhere for the picture: the spinner stays.
                    world().status = 1;
                    ::setenv("ORVALO_MORA_BASE_URL", "http://127.0.0.1:9", 1);
                    l->refresh();
                    // Lets the spinner appear while the address still leads nowhere. The line
                    // after it puts the fake's address back, or the scenarios that follow would
                    // not reach their store.
                    ui::settle();
                    ::setenv("ORVALO_MORA_BASE_URL", world().store->baseUrl().c_str(), 1);
                  }});
  list.push_back({"store-metered", "the question before a hi-res download on a metered connection", [](Stage& s) {
                    auto* l = purchaseList(s);
                    if (!l) return;
                    // Has to come after purchaseList, which sets the status back to 1 through
                    // storeWorld. It is set to 1 again at the end for the code that runs next.
                    world().status = 2;
                    // Stands in for a tap on the row's download button. The question comes up
                    // before anything is fetched.
                    if (auto row = l->indexOfPurchaseID(kIdle)) l->purchaseCell(*row)->downloadActionView().touchesEnded();
                    ui::settle();
                    world().status = 1;
                  }});
  list.push_back({"store-filter", "the period choice of mora: half year, this year down to 2012, sign out", [](Stage& s) {
                    // Signs in first, since the period choice also offers to sign out.
                    storeWorld(s);
                    storeContainer(s, ViewTypeImportFilter, ui::Strings::ids("IDS_LBL_IMPORT_FILTER"));
                  }});
  list.push_back({"store-album", "a purchased album: a track in, one at 37 %, one waiting, two idle, the download-all button",
                  [](Stage& s) { albumScreen(s, {}); }});
  list.push_back({"store-progress", "an album's tracks downloading at 0, 37 and 100 %", [](Stage& s) { albumScreen(s, {0, 37, 100}); }});
  list.push_back({"store-import-dialog", "the import settings dialog with the library chosen", [](Stage& s) {
                    // Chosen before the dialog opens, so that the picture does not depend on a
                    // location an earlier scenario left behind.
                    shell::listPlayManager().setImportStorageLocation(0);
                    demoScreen(s);
                    storesui::ImportSettingDialogView::showWithHandler(nullptr);
                    ui::settle();
                  }});
}

}  // namespace shots
