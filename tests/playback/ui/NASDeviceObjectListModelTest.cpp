// A media-server container loaded page by page against the fake media server: pages of 50 asked
// for as the last row in sight nears the end and never after the last, one page under way at a
// time, a failed attempt asked again, a page that fails for good emptying the list (with a new
// search unless the music plays on a renderer or the post itself failed), hidden object kinds,
// a server gone, and the song items a tap plays.
#include "playback/ui/models/NASDeviceObjectListModel.h"

#include <gtest/gtest.h>

#include "NASTestSupport.h"
#include "library/model/NASObjectItem.h"
#include "playback/upnp/UPnPDevice.h"

namespace {

using nastest::kServerUDN;
using nastest::runUntil;

class NASObjectPaging : public ::testing::Test {
 protected:
  void SetUp() override { network.addServer(); }

  std::unique_ptr<NASDeviceObjectListModel> makeModel(const std::string& objectId = "") {
    NASDeviceObjectListModel::Environment environment;
    environment.deviceOfUdn = [this](const std::string& udn) { return network.servers->deviceOfUdn(udn); };
    environment.research = [this] { ++researches; };
    environment.playOutputMode = [this] { return outputMode; };
    auto model = std::make_unique<NASDeviceObjectListModel>(std::move(environment), kServerUDN, objectId);
    model->reloadData = [this] { ++reloads; };
    model->setProgressShown = [this](bool shown) { progressShown = shown; };
    return model;
  }
  // Appears and waits for the first answer.
  void appear(NASDeviceObjectListModel& model) {
    model.viewWillAppear();
    ASSERT_TRUE(runUntil([&] { return !model.isBrowsing(); }));
  }
  void scrollTo(NASDeviceObjectListModel& model, size_t lastVisibleRow) {
    model.scrollViewDidScroll(double(lastVisibleRow) * 44, lastVisibleRow);
    ASSERT_TRUE(runUntil([&] { return !model.isBrowsing(); }));
  }
  std::vector<uint32_t> starts() const {
    std::vector<uint32_t> out;
    for (const auto& request : network.mediaServer.requests()) out.push_back(request.startingIndex);
    return out;
  }

  nastest::Network network;
  int researches = 0;
  int reloads = 0;
  bool progressShown = false;
  int64_t outputMode = 0;
};

TEST_F(NASObjectPaging, ThreeHundredTracksInPagesOfFiftyAndNoPageAfterTheLast) {
  network.mediaServer.fillTracks("0", 300);
  auto model = makeModel();
  appear(*model);
  ASSERT_EQ(model->numberOfRows(), 50u);
  EXPECT_FALSE(progressShown);
  for (const auto& request : network.mediaServer.requests()) {
    EXPECT_EQ(request.objectId, "0");  // an empty object id is the root
    EXPECT_EQ(request.requestedCount, 50u);
  }
  // Far from the end: nothing more is asked for.
  scrollTo(*model, 20);
  EXPECT_EQ(starts(), (std::vector<uint32_t>{0}));
  // Within 25 rows of the end, page after page.
  for (size_t loaded = 50; loaded < 300; loaded += 50) {
    scrollTo(*model, loaded - 25);
    ASSERT_EQ(model->numberOfRows(), loaded + 50);
  }
  EXPECT_EQ(starts(), (std::vector<uint32_t>{0, 50, 100, 150, 200, 250}));
  EXPECT_TRUE(model->isEndDataSource());
  scrollTo(*model, 299);
  EXPECT_EQ(network.mediaServer.requests().size(), 6u);
  // The rows are the server's, in its order.
  EXPECT_EQ(model->UPnPObjectAtIndex(0)->title(), "Track 1");
  EXPECT_EQ(model->UPnPObjectAtIndex(299)->title(), "Track 300");
  EXPECT_EQ(model->UPnPObjectAtIndex(300), nullptr);
}

TEST_F(NASObjectPaging, OnePageUnderWayAtATime) {
  network.mediaServer.fillTracks("0", 120);
  auto model = makeModel();
  appear(*model);
  network.mediaServer.hold();
  model->scrollViewDidScroll(0, 30);
  ASSERT_TRUE(runUntil([&] { return network.mediaServer.waiting() == 1; }));
  EXPECT_TRUE(model->isBrowsing());
  model->scrollViewDidScroll(0, 45);
  model->viewWillAppear();  // coming back does not ask again either
  network.mediaServer.open();
  ASSERT_TRUE(runUntil([&] { return !model->isBrowsing(); }));
  EXPECT_EQ(starts(), (std::vector<uint32_t>{0, 50}));
  EXPECT_EQ(model->numberOfRows(), 100u);
}

TEST_F(NASObjectPaging, AFailedAttemptIsAskedAgain) {
  network.mediaServer.fillTracks("0", 120);
  network.mediaServer.failNext(2);
  auto model = makeModel();
  appear(*model);
  EXPECT_EQ(starts(), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(model->numberOfRows(), 50u);
  EXPECT_EQ(researches, 0);
}

TEST_F(NASObjectPaging, APageFailingForGoodEmptiesTheListAndMaySearchAgain) {
  enum class Fault { PostFails, NoDocument, ServerRemoved };
  struct Case {
    const char* what;
    Fault fault;
    int64_t outputMode;
    int researches;
  };
  // A post that fails is the network's or the server's refusal: no new search. An answer that is
  // no document, or a server the stack no longer has, starts one unless music plays on a renderer.
  const Case cases[] = {
      {"every attempt's post fails", Fault::PostFails, 0, 0},
      {"answers that are no document", Fault::NoDocument, 0, 1},
      {"answers that are no document, playing on a renderer", Fault::NoDocument, 1, 0},
      {"the server removed", Fault::ServerRemoved, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    researches = 0;
    outputMode = c.outputMode;
    network.mediaServer.fillTracks("0", 120);
    if (network.servers->numberOfDevices() == 0) network.addServer();
    auto model = makeModel();
    appear(*model);
    ASSERT_EQ(model->numberOfRows(), 50u);
    const size_t before = network.mediaServer.requests().size();
    const int attempts = NASDeviceObjectListModel::kRetryCount + 1;
    if (c.fault == Fault::PostFails) network.mediaServer.failNext(attempts);
    if (c.fault == Fault::NoDocument) network.mediaServer.breakNext(1);
    if (c.fault == Fault::ServerRemoved) model->device()->remove();
    scrollTo(*model, 40);
    if (c.fault == Fault::PostFails) {
      EXPECT_EQ(network.mediaServer.requests().size() - before, size_t(attempts));
    }
    // The list empties, the pages loaded before too.
    ASSERT_TRUE(model->dataSource());
    EXPECT_TRUE(model->isEmptyDataSource());
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(researches, c.researches);
    // With no rows in sight nothing more is asked for.
    model->scrollViewDidScroll(0, std::nullopt);
    EXPECT_FALSE(model->isBrowsing());
    if (c.fault == Fault::ServerRemoved) network.dropServer();
  }
}

TEST_F(NASObjectPaging, ServersCappingTheirPagesAndHiddenObjects) {
  // A server that returns 20 at a time: fewer than 25 listed, so the next page follows the
  // first scroll wherever it is.
  network.mediaServer.fillTracks("0", 45);
  network.mediaServer.setMaxReturned(20);
  auto capped = makeModel();
  appear(*capped);
  scrollTo(*capped, 0);
  EXPECT_EQ(starts(), (std::vector<uint32_t>{0, 20}));
  EXPECT_EQ(capped->numberOfRows(), 40u);

  // Photos and objects of no known class are not listed but count in the paging.
  std::vector<FakeMediaServer::Object> mixed;
  for (int n = 0; n < 60; ++n) {
    FakeMediaServer::Object object = FakeMediaServer::track("m/" + std::to_string(n), "Song " + std::to_string(n));
    if (n % 10 == 3) object.upnpClass = "object.item.imageItem.photo";
    if (n % 10 == 7) object.upnpClass = "x-unknown";
    if (n == 1) object = FakeMediaServer::folder("m/1", "Sub folder");
    mixed.push_back(object);
  }
  network.mediaServer.setMaxReturned(0);
  network.mediaServer.setContainer("m", mixed);
  auto model = makeModel("m");
  appear(*model);
  EXPECT_EQ(model->numberOfRows(), 40u);
  EXPECT_EQ(model->startingIndex(), 50u);
  scrollTo(*model, 15);
  EXPECT_EQ(model->numberOfRows(), 48u);
  EXPECT_TRUE(model->isEndDataSource());
  EXPECT_EQ(nasRowKindOfObjectType(model->UPnPObjectAtIndex(1)->objectType()), NASRowKind::Folder);
}

TEST_F(NASObjectPaging, RowKindsOfEveryObjectType) {
  const std::pair<UPnPObjectType, NASRowKind> cases[] = {
      {UPnPObjectType::Unknown, NASRowKind::Hidden},    {UPnPObjectType::Container, NASRowKind::Folder},
      {UPnPObjectType::MusicAlbum, NASRowKind::Folder}, {UPnPObjectType::MusicArtist, NASRowKind::Folder},
      {UPnPObjectType::MusicGenre, NASRowKind::Folder}, {UPnPObjectType::OtherItem, NASRowKind::Hidden},
      {UPnPObjectType::MusicTrack, NASRowKind::Song},   {UPnPObjectType::AudioItem, NASRowKind::Song},
  };
  for (const auto& [type, kind] : cases) EXPECT_EQ(nasRowKindOfObjectType(type), kind) << int(type);
}

TEST_F(NASObjectPaging, AServerGoneLeavesAnEmptyListAndAsksNothing) {
  network.mediaServer.fillTracks("0", 120);
  auto model = makeModel();
  appear(*model);
  model->scrollViewDidScroll(300, 10);
  network.dropServer();
  model->viewWillAppear();
  ASSERT_TRUE(model->dataSource());
  EXPECT_TRUE(model->isEmptyDataSource());
  EXPECT_EQ(model->scrollOffsetY(), 0);
  model->scrollViewDidScroll(0, std::nullopt);
  EXPECT_EQ(network.mediaServer.requests().size(), 1u);
  // A model for a server that is not there asks nothing either.
  auto orphan = makeModel();
  orphan->viewWillAppear();
  EXPECT_TRUE(orphan->isEmptyDataSource());
  EXPECT_FALSE(orphan->isBrowsing());
}

TEST_F(NASObjectPaging, AnAnswerAfterTheScreenWentIsDropped) {
  network.mediaServer.fillTracks("0", 10);
  network.mediaServer.hold();
  auto model = makeModel();
  model->viewWillAppear();
  EXPECT_TRUE(progressShown);
  ASSERT_TRUE(runUntil([&] { return network.mediaServer.waiting() == 1; }));
  model.reset();
  const int reloadsBefore = reloads;
  network.mediaServer.open();
  // A later screen's page comes after the dropped one's answer has found no model (the
  // sanitizer sees any use of the model that went).
  ASSERT_TRUE(runUntil([&] { return network.mediaServer.waiting() == 0; }));
  auto later = makeModel();
  appear(*later);
  EXPECT_EQ(later->numberOfRows(), 10u);
  EXPECT_EQ(reloads, reloadsBefore + 2);  // the later model's own: on appearing and on its page
}

TEST_F(NASObjectPaging, AllItemsAreTheLoadedSongsInOrder) {
  std::vector<FakeMediaServer::Object> objects;
  objects.push_back(FakeMediaServer::folder("c/0", "Folder"));
  for (int n = 1; n < 70; ++n)
    objects.push_back(FakeMediaServer::track("c/" + std::to_string(n), "Song " + std::to_string(n),
                                             "http://10.77.0.1:8200/MediaItems/" + std::to_string(n) + ".flac"));
  network.mediaServer.setContainer("c", objects);
  auto model = makeModel("c");
  appear(*model);
  const auto items = model->allItems();
  ASSERT_EQ(items.size(), 49u);  // 50 loaded, one of them a folder
  auto* first = dynamic_cast<NASObjectItem*>(items.front().get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->object().get(), model->UPnPObjectAtIndex(1).get());
  EXPECT_EQ(items.back()->title().value_or(""), "Song 49");
  EXPECT_EQ(items.back()->assetURL().string(), "http://10.77.0.1:8200/MediaItems/49.flac");
}

}  // namespace
