// The store screens in the program's own window at the desktop's default size and at full HD,
// each reached as a user reaches it: the home screen's store tiles, the sign-in forms filled and
// sent, then rows and buttons clicked, against the fake stores run in this process. mora: the
// sign-in form, a wrong password's message with its code, the purchase list with a downloaded
// single and its Update button, the period choice, an album downloading with a held track's
// ring, the delete question, and a download the store cannot find. e-orvalo: the device key
// form with its link, and a device check the store does not answer. OTOTOY: the sign-in form
// with its hints, and an album with its downloaded tracks.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ReachSteps.h"
#include "Scenarios.h"
#include "app/MainWindow.h"
#include "earphones/library/OvEarphoneLibrary.h"
#include "fakes/stores/FakeEOrvaloStore.h"
#include "fakes/stores/FakeMoraStore.h"
#include "fakes/stores/FakeOtotoyStore.h"
#include "platform/Paths.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/ScreenRegistry.h"
#include "screens/home/HomeCards.h"
#include "settings/ui/SettingsScreens.h"
#include "shell/ShellServices.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/import/ImportAlbumDetailViewController.h"
#include "stores/ui/import/ImportFilterViewController.h"
#include "stores/ui/import/ImportListViewController.h"
#include "stores/ui/import/StoreScreenEnvironment.h"
#include "stores/ui/import/StoreSignInViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace shots {
namespace {

// The same constant goes to the fake mora store's constructor and, through
// ORVALO_MORA_CLIENT_TOKEN, to the program, so the two sides agree on it whatever its value is.
constexpr const char* kMoraToken = "6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d";
constexpr const char* kMail = "listener@example.com";
// Mail and password serve both the mora and the OTOTOY fake. moraWrongPassword relies on this word
// differing from "wrong".
constexpr const char* kPassword = "secret";
constexpr const char* kNamespace = "http://dl.store.example/dlws/4.0/";
constexpr const char* kDeviceKey = "devicekey";
// Each purchase has its own part: kSingle downloads normally, the third track of kAlbum is held,
// and the file of kMissing answers 404. Track file ids are the purchase id times ten plus the
// track number, so 902 gives 9021 to 9023 and the three purchases never overlap.
constexpr int64_t kSingle = 901, kAlbum = 902, kMissing = 903;
constexpr int64_t kOtotoyAlbumCode = 6001;

// The three fake stores, made once for the run in the stage's language.
struct ReachStores {
  // Doubles as the mark that the fakes exist: reachStores builds all three when this one is null.
  std::unique_ptr<FakeMoraStore> mora;
  std::unique_ptr<FakeOtotoyStore> ototoy;
  std::unique_ptr<FakeEOrvaloStore> eorvalo;
};

// File contents that depend only on seed and size, so each run serves the same bytes. Each byte is
// seed * 31 + i * 7 cut to eight bits: seed 7 starts with 217, 224, 231 and wraps past 255 two
// bytes later.
std::string bytes(int seed, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((seed * 31 + i * 7) & 0xFF);
  return out;
}

ReachStores& reachStores(Stage& stage) {
  static ReachStores s;
  if (!s.mora) {
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    s.mora = std::make_unique<FakeMoraStore>(kMoraToken, kMail, kPassword);
    // Builds a purchase dated this month, so that it falls in the period a list shows with filter
    // year 0. moraList waits for all three purchases to be listed and would run to its limit if
    // one fell outside.
    auto purchase = [&](int64_t id, const QString& title, std::vector<QString> tracks) {
      FakeMoraStore::Purchase p;
      p.purchaseId = id;
      // std::tm counts years from 1900 and months from 0, hence the two additions: tm_year 125 and
      // tm_mon 0 become 2025 and 1.
      p.year = today.tm_year + 1900;
      p.month = today.tm_mon + 1;
      p.title = title.toStdString();
      p.artistName = stage.text("The Quiet Hours", "静かな時間").toStdString();
      // Track numbers start at 1 while t starts at 0. The first track of 901 gets number 1, file
      // id 9011 and 40000 bytes seeded with 901.
      for (size_t t = 0; t < tracks.size(); ++t)
        p.tracks.push_back({int64_t(t) + 1, tracks[t].toStdString(), id * 10 + int64_t(t) + 1, bytes(int(id + t), 40000), {}});
      return p;
    };
    s.mora->addPurchase(purchase(kSingle, stage.text("Paper Boats", "紙の舟"), {stage.text("Paper Boats", "紙の舟")}));
    FakeMoraStore::Purchase album = purchase(kAlbum, stage.text("Harbour Lights", "港の灯り"),
                                             {stage.text("Harbour One", "港 その一"), stage.text("Harbour Two", "港 その二"),
                                              stage.text("Harbour Three", "港 その三")});
    // The third track stops after a quarter, a byte now and then, so its ring stays up.
    fakehttp::Response held;
    // A quarter of the 40000 bytes that the purchase lambda gives each track. If that size
    // changes, this figure has to change with it, or the ring stands at another share.
    held.stallAt = 10000;
    held.stallTrickle = std::chrono::seconds(2);
    album.tracks[2].fault = held;
    s.mora->addPurchase(album);
    FakeMoraStore::Purchase missing = purchase(kMissing, stage.text("Northern Wind", "北風"), {stage.text("Northern Wind", "北風")});
    // The purchase itself is listed like the others; only the request for its file fails, which is
    // what moraMissingFile needs.
    missing.tracks[0].fault = fakehttp::Response::text(404, "Not Found");
    s.mora->addPurchase(missing);

    s.ototoy = std::make_unique<FakeOtotoyStore>(kMail, kPassword);
    // The code "77" is what ties the tracks below to this artist through their acode.
    s.ototoy->addArtist({"77", stage.text("The Quiet Hours", "静かな時間").toStdString(), "quiet hours"});
    char date[32];
    // The hour is literal text in the format; only the date comes from the clock. The result has
    // 19 characters and fits the buffer with its terminator.
    std::strftime(date, sizeof date, "%Y-%m-%d 09:00:00", &today);
    const QString lanterns[] = {stage.text("Lantern One", "灯籠 その一"), stage.text("Lantern Two", "灯籠 その二"),
                                stage.text("Lantern Three", "灯籠 その三")};
    for (int t = 1; t <= 3; ++t) {
      FakeOtotoyStore::Track track;
      // Track codes are the album code times 100 plus the track number: 600101, 600102 and 600103.
      track.code = std::to_string(kOtotoyAlbumCode * 100 + t);
      // All three tracks carry the same pcode, so they form one album. ototoyAlbum counts on that
      // when it waits for a single purchase row.
      track.pcode = std::to_string(kOtotoyAlbumCode);
      track.acode = "77";
      track.title = lanterns[t - 1].toStdString();
      track.ptitle = stage.text("Lanterns", "灯籠").toStdString();
      track.purchaseDate = date;
      track.freq = "48000";
      track.content = bytes(t, 30000);
      s.ototoy->addTrack(track);
    }

    // The namespace is also exported as ORVALO_EORVALO_NAMESPACE below, and the device key is the
    // one eorvaloUnanswered types into the form. Both have to match what the fake was built with.
    s.eorvalo = std::make_unique<FakeEOrvaloStore>(kNamespace, kDeviceKey);
    char isoDate[32];
    std::strftime(isoDate, sizeof isoDate, "%Y-%m-%dT00:00:01", &today);
    FakeEOrvaloStore::Goods goods{"G1", "Album", stage.text("Tidelines", "潮の線").toStdString(),
                                  stage.text("The Quiet Hours", "静かな時間").toStdString(), {}};
    goods.items.push_back({"1", "Primary", "TL-1", stage.text("Tideline One", "潮 その一").toStdString(), "flac",
                           "FLAC 48kHz/24bit", bytes(7, 30000)});
    s.eorvalo->addOrder({"7001", isoDate, {goods}});
  }
  ::setenv("ORVALO_MORA_BASE_URL", s.mora->baseUrl().c_str(), 1);
  ::setenv("ORVALO_MORA_CLIENT_TOKEN", kMoraToken, 1);
  ::setenv("ORVALO_OTOTOY_BASE_URL", s.ototoy->apiBase().c_str(), 1);
  ::setenv("ORVALO_EORVALO_BASE_URL", s.eorvalo->baseUrl().c_str(), 1);
  ::setenv("ORVALO_EORVALO_NAMESPACE", kNamespace, 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);
  return s;
}

// Lets the interface run until the condition holds, at most `limit` long. The condition is tested
// before the clock, so a result that arrives during the last settle still counts. The callers here
// ignore the return value: after a timeout the picture shows whatever is on screen instead of the
// run hanging.
bool settleUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ui::settle();
  }
  return true;
}

// Signed out of every store and nothing downloaded: each picture starts from a fresh account.
void freshAccounts() {
  // Drops the environment that storeWorld in StoreScenarios.cpp installs with its own MoraManager.
  // The lines below sign out and clear the shared managers.
  storesui::installStoreScreenEnvironment({});
  MoraManager::sharedManager().moraSignout();
  MoraManager::sharedManager().clearPurchases();
  OtotoyManager::sharedManager().ototoySignoutInBackground();
  OtotoyManager::sharedManager().clearPurchases();
  EOrvaloManager::sharedManager().eOrvaloSignout();
  StoreAccounts::clearEOrvaloToken();
  // With an error code, a documents folder that does not exist yet gives an empty walk instead of
  // an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::Paths::documents(), ec))
    std::filesystem::remove_all(entry.path(), ec);
  // An earlier picture may have left another period chosen, and the waits for exact row counts
  // need the default one.
  shell::listPlayManager().setImportFilterYear(0);
  shell::listPlayManager().setOtotoyImportFilterYear(0);
  shell::listPlayManager().setEOrvaloImportFilterYear(0);
}

// The program's window as the program makes it, at `size`, over an empty home.
MainWindow* programWindow(Stage& stage, QSize size) {
  // Static, so the folder outlasts each window and is removed only when the program ends. The
  // pictures share it, which is why freshAccounts empties the documents. ORVALO_HOME is set before
  // anything else, since freshAccounts deletes whatever lies under Paths::documents().
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  screens::registerScreens();
  settingsui::registerSettingsScreens();
  storesui::registerStoreScreens();
  OvEarphoneLibrary::setSharedLibrary(std::make_shared<OvEarphoneLibrary>());
  MusicPlayManager& manager = samplePlaying(stage);
  // Comes before freshAccounts, so that the store managers are signed out with the fakes'
  // addresses already in the environment.
  reachStores(stage);
  freshAccounts();
  return reach::showProgramWindow(stage, size, manager);
}

// Returns the widget seen on the last look, or null when 20 seconds pass without one. The callers
// test for null and give up quietly.
template <typename W>
W* waitShown() {
  W* found = nullptr;
  settleUntil([&] { return (found = reach::shownWidget<W>()) != nullptr; });
  return found;
}

// The download button of a row, clicked where it is painted.
void clickDownloadButton(shell::OvTableViewController* list, ui::IndexPath path) {
  if (!list || !list->tableView()) return;
  QAbstractItemView* view = list->tableView()->view();
  // Going through the model gives an invalid index for a row that is not there, and then nothing
  // is clicked.
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return;
  // The button is painted by the row and is no widget of its own. visualRect is in viewport
  // coordinates, so the click has to go to the viewport and not to the view around it.
  reach::click(view->viewport(), storesui::ImportSongCell::downloadRect(view->visualRect(index)).center());
}

// The home tab's store tile `index` (mora, e-orvalo, OTOTOY) clicked.
void openStoreTile(MainWindow* window, int index) {
  // The tiles are on the home tab, so that tab is brought up first whatever the window opened
  // with.
  reach::click(window->tabs()->itemButton(TabTypeHome));
  auto* stores = waitShown<screens::OtherSoundServiceTableViewCell>();
  // Tile 2 needs at least three tiles. If there are fewer, nothing is clicked, and the caller's
  // own wait for the form then runs out and yields null.
  if (!stores || int(stores->serviceTiles().size()) <= index) return;
  reach::click(stores->serviceTiles().at(size_t(index)));
}

// Selecting everything first makes insert replace what the field holds, so text already there does
// not end up joined to the new text. A null field is ignored.
void typeInto(QLineEdit* field, const QString& text) {
  if (!field) return;
  reach::click(field);
  field->selectAll();
  field->insert(text);
}

// ---- mora ---------------------------------------------------------------------------------------

storesui::MoraSignInViewController* moraForm(Stage& stage, QSize size) {
  // programWindow has signed out of the stores by the time the tile is clicked, so the tile leads
  // to the form and not to a purchase list.
  openStoreTile(programWindow(stage, size), 0);
  return waitShown<storesui::MoraSignInViewController>();
}

// Signs in through the form and returns the loaded purchase list. The other mora pictures with a
// list or an album start from it. Null means that the form or the list did not appear.
storesui::ImportListViewController* moraList(Stage& stage, QSize size) {
  auto* form = moraForm(stage, size);
  if (!form) return nullptr;
  typeInto(form->mailAddressTF(), QString::fromLatin1(kMail));
  typeInto(form->passwordTF(), QString::fromLatin1(kPassword));
  reach::click(form->signInBtn());
  storesui::ImportListViewController* list = nullptr;
  // Three things must hold together: the form is gone, no request is running, and all three
  // purchases from reachStores are there. Adding a purchase there means changing the 3 here, or
  // each mora list waits out the full 20 seconds.
  settleUntil([&] {
    list = reach::shownWidget<storesui::ImportListViewController>();
    return list && !reach::shownWidget<storesui::MoraSignInViewController>() && !list->isRequestIndicatorShown() &&
           list->purchaseRowCount() == 3;
  });
  return list;
}

void moraWrongPassword(Stage& stage, QSize size) {
  auto* form = moraForm(stage, size);
  if (!form) return;
  typeInto(form->mailAddressTF(), QString::fromLatin1(kMail));
  // The mail address is the right one, so the password alone is what the store refuses. The dialog
  // awaited below carries its message.
  typeInto(form->passwordTF(), QStringLiteral("wrong"));
  reach::click(form->signInBtn());
  settleUntil([] { return reach::shownWidget<OKCancelDialogView>() != nullptr; });
}

// The single downloaded from its own button: its row greys, with nothing on its right.
storesui::ImportListViewController* moraListWithDownload(Stage& stage, QSize size) {
  auto* list = moraList(stage, size);
  if (!list) return nullptr;
  const auto row = list->indexOfPurchaseID(kSingle);
  if (!row) return list;
  // Section 1 holds the purchases; section 0 is the period row that moraPeriods clicks.
  clickDownloadButton(list, {1, *row});
  // The cell is asked for anew on each look and may be null, so no pointer to it is kept while the
  // download changes the list.
  settleUntil([&] { return list->purchaseCell(*row) && list->purchaseCell(*row)->isDownloaded(); });
  return list;
}

void moraPeriods(Stage& stage, QSize size) {
  auto* list = moraList(stage, size);
  if (!list) return;
  reach::clickRow(list, {0, 0});
  waitShown<storesui::ImportFilterViewController>();
}

// Opens the album from the list and starts all its downloads with the one button. Returns null
// unless the album screen came up, and moraDeleteQuestion builds on the state it leaves.
storesui::ImportAlbumDetailViewController* moraAlbumDownloading(Stage& stage, QSize size) {
  auto* list = moraList(stage, size);
  if (!list) return nullptr;
  const auto row = list->indexOfPurchaseID(kAlbum);
  if (!row) return nullptr;
  reach::clickRow(list, {1, *row});
  storesui::ImportAlbumDetailViewController* album = nullptr;
  settleUntil([&] {
    album = reach::shownWidget<storesui::ImportAlbumDetailViewController>();
    // Three rows for the three tracks of kAlbum. Only then are there cells for the wait below to
    // ask.
    return album && album->numberOfRows(0) == 3 && !album->isRequestIndicatorShown();
  });
  if (!album) return nullptr;
  reach::click(album->headerView()->oAllDownloadBtn());
  // Waiting for three finished tracks would run to the limit, because the last file is held. The
  // first two have to be downloaded and the third only has to reach progress status 2.
  settleUntil([&] {
    return album->trackCell(0)->isDownloaded() && album->trackCell(1)->isDownloaded() &&
           album->trackCell(2)->downloadActionView().progressStatus() == 2;
  });
  return album;
}

void moraDeleteQuestion(Stage& stage, QSize size) {
  auto* album = moraAlbumDownloading(stage, size);
  if (!album) return;
  // Row 0 is one of the two tracks moraAlbumDownloading has brought in. The menu is never opened
  // on screen; its action is triggered directly.
  auto menu = album->tableView()->editMenuFor({0, 0});
  // Menu texts may carry an ampersand for the keyboard shortcut, so "&Delete" has to be compared
  // as "Delete". text() returns a copy, so the action keeps its own text.
  for (QAction* action : menu->actions())
    if (action->text().remove(QLatin1Char('&')) == ui::Strings::ids("IDS_BTN_DELETE")) action->trigger();
  // Nobody answers the question, so it is still open when this returns.
  settleUntil([] { return reach::shownWidget<OKCancelDialogView>() != nullptr; });
}

void moraMissingFile(Stage& stage, QSize size) {
  auto* list = moraList(stage, size);
  if (!list) return;
  const auto row = list->indexOfPurchaseID(kMissing);
  if (!row) return;
  clickDownloadButton(list, {1, *row});
  // The 404 set on this purchase's track ends the download, and the dialog is where the list
  // reports it.
  settleUntil([] { return reach::shownWidget<OKCancelDialogView>() != nullptr; });
}

// ---- e-orvalo -----------------------------------------------------------------------------------

storesui::EOrvaloSignInViewController* eorvaloForm(Stage& stage, QSize size) {
  openStoreTile(programWindow(stage, size), 1);
  return waitShown<storesui::EOrvaloSignInViewController>();
}

// Registered, then the store holds its answer to the device check and lets the connection go
// without one: the list says so.
void eorvaloUnanswered(Stage& stage, QSize size) {
  // Returns the same fakes that programWindow uses a moment later, so a response scripted through
  // `s` reaches the running program.
  ReachStores& s = reachStores(stage);
  auto* form = eorvaloForm(stage, size);
  if (!form) return;
  typeInto(form->deviceKey(), QString::fromLatin1(kDeviceKey));
  fakehttp::Response held = fakehttp::Response::text(200, "");
  // Holds the response from its very start, so the program gets none of it.
  held.stallAt = 0;
  // Has to be in place before the button is clicked, because signing in is what leads to the
  // device check.
  s.eorvalo->scriptResponse("GetDeviceStatus", held);
  reach::click(form->signInBtn());
  // A timeout of zero only asks whether a request is being held. Blocking here would stop the
  // interface, which has to keep running to send that request.
  settleUntil([&] { return s.eorvalo->server().waitForStalls(1, std::chrono::milliseconds(0)); });
  // The list must be up with its request indicator before the connection is let go, so that the
  // failure reaches a list that is waiting for it.
  settleUntil([] {
    auto* list = reach::shownWidget<storesui::ImportEOrvaloListViewController>();
    return list && list->isRequestIndicatorShown();
  });
  s.eorvalo->server().releaseStalls();
  settleUntil([] { return reach::shownWidget<OKCancelDialogView>() != nullptr; });
}

// ---- OTOTOY -------------------------------------------------------------------------------------

storesui::OtotoySignInViewController* ototoyForm(Stage& stage, QSize size) {
  openStoreTile(programWindow(stage, size), 2);
  return waitShown<storesui::OtotoySignInViewController>();
}

void ototoyAlbum(Stage& stage, QSize size) {
  auto* form = ototoyForm(stage, size);
  if (!form) return;
  typeInto(form->mailAddressTF(), QString::fromLatin1(kMail));
  typeInto(form->passwordTF(), QString::fromLatin1(kPassword));
  reach::click(form->signInBtn());
  storesui::ImportOtotoyListViewController* list = nullptr;
  // One row is expected although the fake holds three tracks, since they share one album code.
  settleUntil([&] {
    list = reach::shownWidget<storesui::ImportOtotoyListViewController>();
    return list && !reach::shownWidget<storesui::OtotoySignInViewController>() && !list->isRequestIndicatorShown() &&
           list->purchaseRowCount() == 1;
  });
  if (!list) return;
  reach::clickRow(list, {1, 0});
  storesui::ImportOtotoyAlbumDetailViewController* album = nullptr;
  settleUntil([&] {
    album = reach::shownWidget<storesui::ImportOtotoyAlbumDetailViewController>();
    return album && album->numberOfRows(0) == 3 && !album->isRequestIndicatorShown();
  });
  if (!album) return;
  // The first two tracks from their own buttons.
  clickDownloadButton(album, {0, 0});
  // The second button is clicked only after the first track is in, so the downloads run one after
  // the other. The third track is left alone and stays as it was listed.
  settleUntil([&] { return album->trackCell(0)->isDownloaded(); });
  clickDownloadButton(album, {0, 1});
  settleUntil([&] { return album->trackCell(1)->isDownloaded(); });
}

}  // namespace

// Adds the eleven screens once for each size, 22 scenarios in all, with the size at the end of the
// name. Nothing is opened here: the lambdas do the work when a scenario is run.
void addStoreReachScenarios(std::vector<Scenario>& list) {
  struct Size {
    const char* suffix;
    QSize size;
  };
  static const Size sizes[] = {{"1066", QSize(1066, 667)}, {"1920", QSize(1920, 1080)}};
  for (const Size& s : sizes) {
    // A copy that the scenario lambdas can capture by value, since they run after this function
    // has returned.
    const QSize size = s.size;
    auto name = [&s](const char* screen) {
      // A deque keeps the names where they are as it grows.
      static std::deque<std::string> names;
      // For example "store-reach-mora-list-1066". The deque is static inside the lambda, so both
      // sizes add to the same one and the returned pointers stay valid until the program ends.
      names.push_back(std::string("store-reach-") + screen + "-" + s.suffix);
      return names.back().c_str();
    };
    list.push_back({name("mora-signin"), "the home screen's mora tile without a session: the sign-in form, titled mora",
                    [size](Stage& st) { moraForm(st, size); }});
    list.push_back({name("mora-wrong-password"), "mora, a wrong password: the store's message, its code under it in small",
                    [size](Stage& st) { moraWrongPassword(st, size); }});
    list.push_back({name("mora-list"), "mora signed in: the purchases with the Update button, the single downloaded and greyed",
                    [size](Stage& st) { moraListWithDownload(st, size); }});
    list.push_back({name("mora-periods"), "mora, the period row clicked: the current period checked, sign-out in red",
                    [size](Stage& st) { moraPeriods(st, size); }});
    list.push_back({name("mora-album"), "mora, an album after Download All: two tracks greyed, the third's ring with its ×",
                    [size](Stage& st) { moraAlbumDownloading(st, size); }});
    list.push_back({name("mora-delete"), "mora, a downloaded track's Delete from its row menu: the question, Delete in red",
                    [size](Stage& st) { moraDeleteQuestion(st, size); }});
    list.push_back({name("mora-not-found"), "mora, a single the store has no file for: the failure says why",
                    [size](Stage& st) { moraMissingFile(st, size); }});
    list.push_back({name("eorvalo-signin"), "the e-orvalo tile: the device key form, its hint with the site as a link",
                    [size](Stage& st) { eorvaloForm(st, size); }});
    list.push_back({name("eorvalo-unanswered"), "e-orvalo registered, the device check unanswered: the list says so",
                    [size](Stage& st) { eorvaloUnanswered(st, size); }});
    list.push_back({name("ototoy-signin"), "the OTOTOY tile: the sign-in form with its hints as body text",
                    [size](Stage& st) { ototoyForm(st, size); }});
    list.push_back({name("ototoy-album"), "OTOTOY, an album with two tracks downloaded from their buttons and greyed",
                    [size](Stage& st) { ototoyAlbum(st, size); }});
  }
}

}  // namespace shots
