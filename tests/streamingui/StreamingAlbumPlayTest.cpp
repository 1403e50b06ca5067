// A Spotify album's track clicked in its list plays in the service's desktop app: a fake app on
// a session bus of the test's own plays the album from the clicked track, and the list marks
// that row as playing, and the next row once the app moves on by itself.
#include <QApplication>
#include <QMouseEvent>

#include <algorithm>

#include "fakes/desktop/PrivateSessionBus.h"
#include "mpris/SpotifyDesktopAppRig.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/ui/browse/StreamingTrackListScreen.h"
#include "StreamingScreenFixture.h"

namespace {

using streamingui::kSpotifySource;

constexpr const char* kAlbumId = "albx";
const std::string kContext = std::string("spotify:album:") + kAlbumId;

// The album as the Web API sends it: seven tracks, the second of which cannot play here.
std::string albumReply() {
  std::string tracks;
  for (int n = 1; n <= 7; ++n) {
    if (!tracks.empty()) tracks += ",";
    const std::string id = "a" + std::to_string(n);
    tracks += R"({"id":")" + id + R"(","name":"Song )" + std::to_string(n) + R"(","type":"track","uri":"spotify:track:)" + id +
              R"(","duration_ms":185000,"track_number":)" + std::to_string(n) + R"(,"is_playable":)" +
              (n == 2 ? "false" : "true") + R"(,"artists":[{"id":"ar","name":"The Artist"}]})";
  }
  return std::string(R"({"id":")") + kAlbumId + R"(","name":"Album X","type":"album","uri":")" + kContext +
         R"(","images":[],"artists":[{"id":"ar","name":"The Artist"}],"tracks":{"items":[)" + tracks +
         R"(],"limit":50,"offset":0,"total":7,"next":null}})";
}

// The album as the app knows it: all seven tracks.
std::vector<fakes::FakeMprisApp::Track> albumInTheApp() {
  std::vector<fakes::FakeMprisApp::Track> tracks;
  for (int n = 1; n <= 7; ++n)
    tracks.push_back({"a" + std::to_string(n), "Song " + std::to_string(n), 185000, "The Artist", "Album X"});
  return tracks;
}

class StreamingAlbumPlayTest : public streamingtest::StreamingScreenFixture {
 protected:
  void SetUp() override {
    std::string why;
    bus_ = fakes::PrivateSessionBus::start(&why);
    if (!bus_) GTEST_SKIP() << why;
    StreamingScreenFixture::SetUp();
    app_ = fakes::FakeMprisApp::start(desktopapptest::kBusName);
    ASSERT_TRUE(app_);
    app_->addContext(kContext, albumInTheApp());
    rig_ = std::make_unique<desktopapptest::DesktopAppRig>();
    shell::installListPlayManager(rig_->manager.get());
  }

  void TearDown() override {
    if (!bus_) return;
    StreamingScreenFixture::TearDown();
    shell::installListPlayManager(nullptr);
    rig_.reset();
    app_.reset();
    ui::settle();
    bus_.reset();
  }

  // A press and release on the row, as a mouse gives them.
  static void clickRow(streamingui::StreamingListScreen& screen, int row) {
    QAbstractItemView* view = screen.tableView()->view();
    const QModelIndex index = screen.tableView()->model()->indexFor({0, row});
    view->scrollTo(index);
    ui::settle();
    const QPoint at = view->visualRect(index).center();
    const QPointF global = view->viewport()->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
    ui::settle();
  }

  // The rows shown with the playing mark.
  static std::vector<int> markedRows(const streamingui::StreamingTrackListScreen& screen) {
    std::vector<int> rows;
    for (int row = 1; row < screen.numberOfRows(0); ++row)
      if (screen.cellData({0, row}).value<SpotifySongListCell>().meterShown) rows.push_back(row);
    return rows;
  }

  std::string heard() const {
    std::string calls;
    for (const auto& call : app_->calls()) calls += " [" + call + "]";
    return calls;
  }

  std::unique_ptr<fakes::PrivateSessionBus> bus_;
  std::unique_ptr<fakes::FakeMprisApp> app_;
  std::unique_ptr<desktopapptest::DesktopAppRig> rig_;
};

TEST_F(StreamingAlbumPlayTest, TheClickedTrackPlaysInItsAlbumAndItsRowIsMarked) {
  platform::UserDefaults::standard().setString(kAlbumId, spotifyAlbumID);
  spotify_.scriptNext(fakehttp::Response::json(albumReply()));
  auto* screen = push<OvSpotifyTrackListViewController>(ViewTypeSpotifyAlbumListDetailView, kSpotifySource);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(until([&] { return screen->isTableShown(); }));
  // The header and the six tracks that can play; the fifth row is the album's sixth track.
  ASSERT_EQ(screen->numberOfRows(0), 7);
  ASSERT_EQ(screen->cellData({0, 5}).value<SpotifySongListCell>().trackLabel, QStringLiteral("Song 6"));
  EXPECT_TRUE(markedRows(*screen).empty());

  clickRow(*screen, 5);
  ASSERT_TRUE(until([&] { return app_->currentTrackId() == "a6" && app_->playbackStatus() == "Playing"; }))
      << "the app is at " << app_->currentTrackId() << "; it heard:" << heard();
  // Within its album, which plays on from it.
  const auto calls = app_->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenUri " + kContext), 1) << heard();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenUri spotify:track:a6"), 0) << heard();
  ASSERT_TRUE(until([&] { return markedRows(*screen) == std::vector<int>{5}; })) << heard();

  // The app plays on in the album by itself: the mark follows it.
  app_->endTrack();
  ASSERT_TRUE(until([&] { return markedRows(*screen) == std::vector<int>{6}; }));
  EXPECT_EQ(app_->currentTrackId(), "a7");
}

}  // namespace
