// The e-orvalo purchase listing: its parsing rules in tables, and the chain of actions against
// the fake store (filters, caches, the album screen's fetch, refused addresses, every way a
// listing ends, and hundreds of orders with IDs the store's numbering cannot hold).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/stores/FakeEOrvaloStore.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/LocalizedString.h"
#include "stores/StoreTestSupport.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "support/TestSupport.h"

namespace {

using storetest::EventLog;

const std::string kListingNamespace = "http://dl.store.example/dlws/4.0/";
const std::string kListingToken = "listing-token";

TEST(EOrvaloListingParts, OrderDatesAreReadStrictlyInUtc) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  };
  const Case cases[] = {
      {"1970-01-01 00:00:00", 0},
      {"2024-02-29 23:59:59", 1709251199},
      {"2999-03-18 00:00:00", EOrvaloManager::kFirstListingDate},
      {"2999/03/18 00:00:00", std::nullopt},  // the first-listing text never parses: it is a constant
      {"2023-02-29 00:00:00", std::nullopt},
      {"2024-13-01 00:00:00", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},
      {"2024-01-01 24:00:00", std::nullopt},
      {"2024-01-01 00:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(EOrvaloManager::parseOrderDate(c.text), c.seconds) << c.text;
  EXPECT_EQ(EOrvaloManager::convertOrderDate("2024-05-06T07:08:09"), "2024-05-06 07:08:09");
  EXPECT_EQ(EOrvaloManager::convertOrderDate("2024-05-06"), "2024-05-06");
  // Six calendar months back, plus nine hours; a day the month lacks becomes its last.
  EXPECT_EQ(EOrvaloManager::halfYearBeforeDate(*EOrvaloManager::parseOrderDate("2024-08-31 10:00:00")),
            *EOrvaloManager::parseOrderDate("2024-02-29 19:00:00"));
  EXPECT_EQ(EOrvaloManager::halfYearBeforeDate(*EOrvaloManager::parseOrderDate("2024-03-15 20:00:00")),
            *EOrvaloManager::parseOrderDate("2023-09-16 05:00:00"));
}

TEST(EOrvaloListingParts, FileTypesFormatsAndSecondaryItems) {
  struct Type {
    const char* name;
    int64_t sampling, bits;
  };
  for (const Type& t : {Type{"FLAC 96kHz/24bit", 96000, 24}, Type{"DSF 5.6MHz/1bit", 5600000, 1},
                        Type{"DSF 2.8MHz/1bit", 2800000, 1}, Type{"WAV 44.1kHz/16bit", 44100, 16},
                        Type{"FLAC96kHz/24bit", 44100, 16}, Type{"FLAC 96kHz", 44100, 16},
                        Type{"FLAC 96kHz/24bit/x", 44100, 16}, Type{"AAC 320kbps/x", 44100, 16}, Type{"", 44100, 16}})
    EXPECT_EQ(EOrvaloManager::samplingAndBitCount(t.name), std::make_pair(t.sampling, t.bits)) << t.name;
  const std::map<std::string, int64_t> formats = {{"aac", 3}, {"FLAC", 5}, {"dsf", 6}, {"DSD", 6},  {"dff", 6},
                                                  {"wav", 1}, {"pdf", 0},  {"", 0},    {"mp3", 0}};
  for (const auto& [ext, code] : formats) EXPECT_EQ(EOrvaloManager::formatCodeFromExtension(ext), code) << ext;

  struct Items {
    std::vector<std::string> types;
    std::vector<std::string> kept;
  };
  const Items cases[] = {
      {{"Primary", "Secondary", "Secondary", "Other"}, {"1", "4"}},
      {{"Primary", "Secondary"}, {"1", "2"}},  // a Secondary item in the last place stays
      {{"Secondary"}, {"1"}},
      {{}, {}},
  };
  for (const Items& c : cases) {
    std::vector<std::string> numbers;
    for (size_t i = 0; i < c.types.size(); ++i) numbers.push_back(std::to_string(i + 1));
    std::vector<std::string> types = c.types;
    EOrvaloManager::removeSecondary(numbers, types);
    EXPECT_EQ(numbers, c.kept);
    EXPECT_EQ(types.size(), c.kept.size());
  }
}

TEST(EOrvaloListingParts, TheStoresNumberingOfRecordsAndWhereItCannotHold) {
  EXPECT_EQ(EOrvaloManager::joinedPurchaseID("7", "3", true), -173);
  EXPECT_EQ(EOrvaloManager::joinedPurchaseID("3", "5", false), 135);
  EXPECT_EQ(EOrvaloManager::joinedPurchaseID("12", "40", true), -21240);
  EXPECT_EQ(EOrvaloManager::joinedPurchaseID("1", "12345678901234567", true), -1112345678901234567);
  EXPECT_EQ(EOrvaloManager::joinedPurchaseID("1", "1234567890123456789", true), std::nullopt);  // 21 digits
  EXPECT_EQ(EOrvaloManager::joinedPurchaseID("1", "ORD-7", true), std::nullopt);
  EXPECT_EQ(EOrvaloManager::joinedPurchaseID("", "7", true), std::nullopt);
}

class LoggingListingDelegate : public EOrvaloManagerDelegate {
 public:
  EventLog log;
  void eOrvaloDidPurchaseHitory(const std::vector<int64_t>& ids) override { log.add("history " + std::to_string(ids.size())); }
  void eOrvaloDidDownloadRequest() override { log.add("request"); }
  void eOrvaloResultError(const std::string& message) override { log.add("error " + message); }
  void eOrvaloPurchaseHistoryDidStop() override { log.add("stopped"); }
};

class EOrvaloListing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listing's memory starts empty.
    PreferenceManager& preferences = PreferenceManager::sharedManager();
    for (const char* key : {EOrvaloManager::kOldestOrderDateKey, EOrvaloManager::kOldestOrderIdKey,
                            EOrvaloManager::kImportFilterYearKey, EOrvaloManager::kListNumberKey})
      preferences.setPrefObject(platform::Value(), key);
    StoreAccounts::setEOrvaloToken(kListingToken);
    store.acceptToken(kListingToken);
    manager.setHttpWorker(worker);
    manager.setDelegate(&delegate);
    manager.setDownloadFolder(testsupport::makeTempDir("Documents"));
    manager.setImportPorts(std::make_shared<storetest::FolderImportPorts>());
    manager.setNow([] { return *EOrvaloManager::parseOrderDate("2024-06-30 12:00:00"); });
  }
  void TearDown() override { StoreAccounts::clearEOrvaloToken(); }

  static void setFilter(int64_t year) {
    PreferenceManager::sharedManager().setPrefObject(platform::Value(year), EOrvaloManager::kImportFilterYearKey);
  }
  // The listing as a good device check starts it.
  void list() {
    delegate.log.clear();
    manager.setNowDownloading(true);
    manager.getOrderList();
    EXPECT_FALSE(manager.nowDownloading());
  }
  // The listing's own events, without those of each item list on the way.
  std::vector<std::string> listingEvents() const {
    std::vector<std::string> lines = delegate.log.lines();
    std::erase(lines, "request");
    return lines;
  }
  size_t calls(const std::string& action) const {
    size_t n = 0;
    for (const auto& call : store.calls()) n += call.action == action;
    return n;
  }
  // An order of one album goods (two tracks, a booklet between them and one at the end) and
  // one track goods.
  static FakeEOrvaloStore::Order order(const std::string& id, const std::string& date) {
    FakeEOrvaloStore::Order o{id, date, {}};
    FakeEOrvaloStore::Goods album{"GA", "Album", "Album " + id, "Artist", {}};
    album.items.push_back({"1", "Primary", "A" + id + "-1", "Dawn", "flac", "FLAC 96kHz/24bit", "a"});
    album.items.push_back({"2", "Secondary", "A" + id + "-2", "Booklet", "pdf", "PDF", "b"});
    album.items.push_back({"3", "Primary", "A" + id + "-3", "Dusk", "flac", "FLAC 96kHz/24bit", "c"});
    album.items.push_back({"4", "Secondary", "A" + id + "-4", "Sleeve", "pdf", "PDF", "d"});
    FakeEOrvaloStore::Goods track{"GT", "Track", "Single", "Artist", {}};
    track.items.push_back({"5", "Primary", "T" + id, "Night", "dsf", "DSF 5.6MHz/1bit", "e"});
    o.goods = {album, track};
    return o;
  }
  std::shared_ptr<EOrvaloPurchaseItem> recordOf(const std::string& orderID, const std::string& type) {
    for (const auto& [id, record] : manager.purchasedData())
      if (record->orderID() == orderID && record->goodsTypeInfo() == type) return record;
    return nullptr;
  }

  FakeEOrvaloStore store{kListingNamespace, "KEY"};
  storetest::ScopedEnv base{"ORVALO_EORVALO_BASE_URL", store.baseUrl()};
  storetest::ScopedEnv space{"ORVALO_EORVALO_NAMESPACE", kListingNamespace};
  ManualClock clock;
  std::shared_ptr<platform::HttpWorker> worker = platform::HttpWorker::create(clock);
  LoggingListingDelegate delegate;
  EOrvaloManager manager;
};

TEST_F(EOrvaloListing, AFirstListingAsksForEveryOrderAndBuildsAlbumAndTrackRecords) {
  store.addOrder(order("3", "2024-05-06T07:08:09"));
  setFilter(2024);
  list();
  // The first listing has no stored order: a single space asks for all.
  ASSERT_GE(store.calls().size(), 1u);
  EXPECT_EQ(store.calls()[0].action, "GetOrderList");
  const auto firstRequest = store.requests().front();
  EXPECT_NE(firstRequest.body.find("<OrderID> </OrderID>"), std::string::npos) << firstRequest.body;
  EXPECT_EQ(store.calls()[0].parameters.at("Token"), kListingToken);
  EXPECT_EQ(delegate.log.lines(), (std::vector<std::string>{"request", "request", "history 2"}));
  // The album: one record, its title the album's, as many tracks as items that are not extras.
  auto album = recordOf("3", "Album");
  ASSERT_TRUE(album);
  EXPECT_EQ(album->title(), "Album 3");
  EXPECT_EQ(album->trackCount(), 3);  // the booklet between is gone, the sleeve at the end stays
  EXPECT_EQ(album->mediaType(), 5);
  EXPECT_EQ(album->purchaseID(), -113);
  EXPECT_TRUE(album->trackDownloadProgressInfo().empty());
  // The track: one record and its track, with the address GetDlInfo gave.
  auto track = recordOf("3", "Track");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->purchaseID(), -153);
  EXPECT_EQ(track->samplingRate(), 5600000);
  EXPECT_EQ(track->bitPerSample(), 1);
  ASSERT_TRUE(track->track(1));
  EXPECT_EQ(track->track(1)->fileName(), "T3.dsf");
  EXPECT_EQ(track->track(1)->fileUrl(), store.baseUrl() + "/files/T3.dsf");
  EXPECT_EQ(track->track(1)->trackNo(), 1);
  // No order was later than the first-listing date: nothing is remembered, and the next listing
  // asks with the space again.
  EXPECT_TRUE(PreferenceManager::sharedManager().prefObjectForKey(EOrvaloManager::kOldestOrderDateKey).isNull());
  EXPECT_TRUE(PreferenceManager::sharedManager().prefObjectForKey(EOrvaloManager::kOldestOrderIdKey).isNull());
  store.server().clearRequests();
  list();
  ASSERT_FALSE(store.requests().empty());
  EXPECT_NE(store.requests().front().body.find("<OrderID> </OrderID>"), std::string::npos);
  EXPECT_EQ(manager.purchaseIDList().size(), 2u);
}

TEST_F(EOrvaloListing, TheFilterKeepsItsYearOrTheLastSixMonthsAndACachedListSendsNoGoods) {
  store.addOrder(order("10", "2015-12-31T23:00:00"));
  store.addOrder(order("11", "2016-01-01T00:00:00"));
  store.addOrder(order("12", "2024-01-02T00:00:00"));  // within six months (and nine hours) of now
  store.addOrder(order("13", "2023-12-30T00:00:00"));  // older
  struct Case {
    int64_t filter;
    std::set<std::string> orders;
  };
  for (const Case& c : {Case{2016, {"11"}}, Case{0, {"12"}}, Case{2015, {"10"}}}) {
    SCOPED_TRACE(c.filter);
    setFilter(c.filter);
    list();
    std::set<std::string> listed;
    for (const auto& [id, record] : manager.purchasedData()) listed.insert(record->orderID());
    EXPECT_EQ(listed, c.orders);
  }
  // Back to a year listed before: its list comes from the cache, without asking for goods.
  const size_t goods = calls("GetGoodsList");
  setFilter(2016);
  list();
  EXPECT_EQ(calls("GetGoodsList"), goods);
  EXPECT_EQ(manager.purchaseIDList().size(), 2u);
  EXPECT_EQ(delegate.log.lines(), (std::vector<std::string>{"history 2"}));
}

TEST_F(EOrvaloListing, EveryEndOfTheChainClearsItsFlagAndARefusedAddressLeavesNone) {
  store.addOrder(order("20", "2024-05-06T07:08:09"));
  setFilter(2024);
  const std::string noList = "error " + platform::localizedString("IDS_LBL_DIALOG_NO_GET_LIST");
  const std::string maintenance = "error " + platform::localizedString("IDS_LBL_EORVALO_MAINTENANCE");
  const std::string network = "error " + platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  struct Case {
    const char* name;
    std::function<void()> script;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      // A listing without a list stops: it does not end as an empty one.
      {"order list refused", [&] { store.scriptResCode("GetOrderList", "Maintenance"); }, {maintenance, "stopped"}},
      {"order list without ResCode", [&] { store.scriptResCode("GetOrderList", std::nullopt); }, {noList, "stopped"}},
      {"no order list", [&] { store.scriptResponse("GetOrderList", fakehttp::Response::text(500, "oops")); }, {network, "stopped"}},
      {"goods refused", [&] { store.scriptResCode("GetGoodsList", "Maintenance"); }, {maintenance, "history 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager.clearListingCaches();
    c.script();
    list();  // checks the flag
    EXPECT_EQ(delegate.log.lines(), c.events);
  }
  // A list that did not come is not kept as the period's: the next listing asks and lists.
  manager.clearListingCaches();
  store.scriptResponse("GetOrderList", fakehttp::Response::text(500, "oops"));
  list();
  list();
  ASSERT_FALSE(delegate.log.lines().empty());
  EXPECT_EQ(delegate.log.lines().back(), "history 2");
  // A download address the store refuses leaves the record without one.
  manager.clearListingCaches();
  store.scriptResCode("GetDlInfo", "CannotDownload");
  list();
  auto album = recordOf("20", "Album");
  ASSERT_TRUE(album);
  EXPECT_FALSE(album->downloadURL().has_value());
  auto track = recordOf("20", "Track");
  ASSERT_TRUE(track);
  EXPECT_TRUE(track->downloadURL().has_value());
}

TEST_F(EOrvaloListing, TheAlbumScreenFetchNumbersTracksCachesTheAlbumAndCanBeCancelled) {
  store.addOrder(order("5", "2024-05-06T07:08:09"));
  auto fetch = [&] {
    delegate.log.clear();
    manager.setNowAlbumDownloading(true);
    manager.setProcessStopFlag(false);
    manager.setPurchasedAlbumData({});
    manager.setPurchaseAlbumIDList({});
    manager.getItemList("5", "GA", true, 1, false);
    EXPECT_FALSE(manager.nowAlbumDownloading());
  };
  fetch();
  EXPECT_EQ(delegate.log.lines(), (std::vector<std::string>{"request"}));
  // Tracks 1 and 2 of order 5: IDs 115 and 125, each with its own file; the sleeve kept in the
  // last place is no audio format and gives no record.
  EXPECT_EQ(manager.purchaseAlbumIDList(), (std::vector<int64_t>{115, 125}));
  const auto albumData = manager.purchasedAlbumData();
  EXPECT_EQ(albumData.at(115)->track(1)->fileName(), "A5-1.flac");
  EXPECT_EQ(albumData.at(125)->track(2)->fileName(), "A5-3.flac");
  EXPECT_EQ(albumData.at(125)->track(2)->fileUrl(), store.baseUrl() + "/files/A5-3.flac");
  // The same album again comes from the cache.
  const size_t infos = calls("GetItemInfo");
  fetch();
  EXPECT_EQ(calls("GetItemInfo"), infos);
  EXPECT_EQ(manager.purchaseAlbumIDList(), (std::vector<int64_t>{115, 125}));
  // Cancelled while the first item's details are on their way: nothing more is asked for, no
  // event, and the flag is clear for the next fetch.
  manager.clearListingCaches();
  const size_t infosBefore = calls("GetItemInfo"), addressesBefore = calls("GetDlInfo");
  auto held = fakehttp::Response::text(
      200,
      "<Envelope><Body><GetItemInfoResult><ResCode>OK</ResCode><ItemID>X</ItemID><ItemExt>flac</ItemExt>"
      "<FileTypeName>FLAC 96kHz/24bit</FileTypeName></GetItemInfoResult></Body></Envelope>",
      "text/xml");
  held.stallAt = 0;
  store.scriptResponse("GetItemInfo", held);
  manager.setNowAlbumDownloading(true);
  manager.setPurchasedAlbumData({});
  manager.setPurchaseAlbumIDList({});
  delegate.log.clear();
  std::thread screen([&] { manager.getItemList("5", "GA", true, 1, false); });
  ASSERT_TRUE(store.server().waitForStalls(1, testsupport::kHangLimit));
  manager.setProcessCancelFlag(true);
  store.server().releaseStalls();
  screen.join();
  EXPECT_FALSE(manager.nowAlbumDownloading());
  EXPECT_TRUE(manager.processStopFlag());
  EXPECT_EQ(calls("GetItemInfo"), infosBefore + 1);
  EXPECT_EQ(calls("GetDlInfo"), addressesBefore);
  EXPECT_TRUE(manager.purchaseAlbumIDList().empty());
  EXPECT_TRUE(delegate.log.lines().empty());
}

// A store that keeps answering more: the listing stops at its bound on actions or on time with a
// server error and keeps nothing of the period; when its screen goes it stops without a word.
TEST_F(EOrvaloListing, AListingThatNeverEndsIsCutOffAndCanBeStopped) {
  for (int n = 1; n <= 12; ++n) store.addOrder(order(std::to_string(n), "2024-05-06T07:08:09"));
  setFilter(2024);
  manager.setClock(clock);
  struct Case {
    const char* name;
    size_t maxRequests;
    bool pastTime, screenGone;
    size_t calls;
    std::vector<std::string> events;
  };
  const std::string serverError = "error " + platform::localizedString("IDS_LBL_SERVER_ERROR");
  const Case cases[] = {
      {"action bound", 20, false, false, 20, {serverError, "stopped"}},
      {"time bound", EOrvaloManager::kMaxListingRequests, true, false, 2, {serverError, "stopped"}},
      {"screen gone", EOrvaloManager::kMaxListingRequests, false, true, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = store.calls().size();
    manager.setMaxListingRequests(c.maxRequests);
    const bool held = c.pastTime || c.screenGone;
    if (held) store.holdAction("GetGoodsList");
    std::thread listing([&] { list(); });
    if (held) {
      EXPECT_TRUE(store.waitForHeld(1, testsupport::kHangLimit));
      if (c.pastTime) clock.advance(EOrvaloManager::kMaxListingTime + std::chrono::milliseconds(1));
      if (c.screenGone) manager.eOrvaloStopListing();
      store.releaseAction();
    }
    listing.join();
    EXPECT_EQ(store.calls().size() - before, c.calls);
    EXPECT_EQ(listingEvents(), c.events);
    EXPECT_TRUE(manager.purchaseIDList().empty());
  }
  // Within its bounds, the next listing lists the whole period.
  manager.setMaxListingRequests(EOrvaloManager::kMaxListingRequests);
  list();
  EXPECT_EQ(listingEvents(), (std::vector<std::string>{"history 24"}));
}

TEST_F(EOrvaloListing, ThreeYearsOfOrdersWithLongAndOddIdsAreAllListedOnce) {
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    std::string id;
    if (i % 3 == 0) id = std::to_string(1000000000000000000LL + i);  // 19 digits
    else if (i % 3 == 1) id = "1234567890123456789" + std::to_string(100000 + i);  // 25 digits
    else id = "ORD-" + std::to_string(i);
    ids.push_back(id);
    const int year = 2022 + i % 3;
    FakeEOrvaloStore::Order o{id, std::to_string(year) + "-03-04T05:06:07", {}};
    FakeEOrvaloStore::Goods album{"GA", "Album", "Album " + id, "Artist", {}};
    album.items.push_back({"1", "Primary", "A" + std::to_string(i), "One", "flac", "FLAC 96kHz/24bit", "a"});
    album.items.push_back({"2", "Secondary", "B" + std::to_string(i), "Booklet", "pdf", "PDF", "b"});
    album.items.push_back({"3", "Primary", "C" + std::to_string(i), "Two", "flac", "FLAC 96kHz/24bit", "c"});
    FakeEOrvaloStore::Goods track{"GT", "Track", "Single", "Artist", {}};
    track.items.push_back({"9", "Primary", "T" + std::to_string(i), "Night", "wav", "WAV 192kHz/24bit", "t"});
    o.goods = {album, track};
    store.addOrder(o);
  }
  std::set<int64_t> allIDs;
  std::set<std::string> allOrders;
  for (int year = 2022; year <= 2024; ++year) {
    SCOPED_TRACE(year);
    setFilter(year);
    list();
    const auto data = manager.purchasedData();
    EXPECT_EQ(data.size(), 200u);
    EXPECT_EQ(manager.purchaseIDList().size(), 200u);
    for (const auto& [id, record] : data) {
      EXPECT_LT(id, 1);
      EXPECT_TRUE(allIDs.insert(id).second) << id;
      allOrders.insert(record->orderID());
      if (record->goodsTypeInfo() == "Album") EXPECT_EQ(record->trackCount(), 2);
      else EXPECT_EQ(record->samplingRate(), 192000);
    }
  }
  EXPECT_EQ(allOrders, std::set<std::string>(ids.begin(), ids.end()));
}

}  // namespace
