// The song list of a streaming source against the fake services: a library of 2,000 saved
// songs paged as the list scrolls (one page in flight, none after the last, unplayable tracks
// left out but counted), rows read against the fake's data, a tap playing the one song, an
// Apple Music song that cannot be played, the signed-out and refused states in words, and the
// spinning footer row under the last song while a page is on its way.

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <set>

#include "StreamingFixture.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "library/model/SpotifySongListModel.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/OvMusicListViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace {

using screens::OvMusicListViewController;
using streamingscreens::StreamingScreenTest;

FakeSpotify::Options savedSongs(int total) {
  FakeSpotify::Options options;
  options.libraryTotal = total;
  return options;
}

FakeAppleMusic::Options librarySongs(int64_t total) {
  FakeAppleMusic::Options options;
  options.libraryTotal = total;
  return options;
}

// The offsets of the requests for one list path, in order.
std::vector<std::string> offsetsAsked(const std::vector<fakehttp::Request>& requests, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& request : requests) {
    if (request.path != path) continue;
    auto at = request.target.find("offset=");
    out.push_back(at == std::string::npos ? "" : request.target.substr(at + 7, request.target.find('&', at) - at - 7));
  }
  return out;
}

class SpotifySongs : public StreamingScreenTest {
 protected:
  SpotifySongs() : StreamingScreenTest(savedSongs(2000)) {}
  OvMusicListViewController* open(int64_t source) {
    shown = show(ViewTypeMusicList, source);
    return qobject_cast<OvMusicListViewController*>(shown.container->contentVC());
  }
  static void scrollToEnd(OvMusicListViewController& list) {
    QScrollBar* bar = list.tableView()->view()->verticalScrollBar();
    bar->setValue(bar->maximum());
    list.pageIfAtEnd();
  }
};

TEST_F(SpotifySongs, TwoThousandSavedSongsArrivePageByPageAsTheListScrolls) {
  auto* list = open(5);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return !list->streamingSongs().empty(); }));
  // Every 7th track cannot be played: 50 received, 43 listed.
  EXPECT_EQ(list->streamingSongs().size(), 43u);
  EXPECT_EQ(list->numberOfRows(0), 43);
  EXPECT_EQ(offsetsAsked(spotify.requests(), "/v1/me/tracks"), (std::vector<std::string>{"0"}))
      << "the first page only, until the list scrolls";
  EXPECT_TRUE(list->tableView()->isVisible());
  EXPECT_FALSE(list->streamingErrorLabel()->isVisible());

  // A row reads as the fake wrote it.
  EXPECT_EQ(list->cellKind({0, 0}), QStringLiteral("SpotifySongListCell"));
  const auto first = list->cellData({0, 0}).value<SpotifySongListCell>();
  EXPECT_EQ(first.trackLabel.toStdString(), "Saved 0");
  EXPECT_EQ(first.artistLabel.toStdString(), "Artist of Saved 0 / Album of Saved 0");
  EXPECT_EQ(first.durationLabel.toStdString(), "03:05");
  EXPECT_EQ(first.formatLabel.toStdString(), "AAC");
  EXPECT_EQ(first.samplingLabel.toStdString(), "16bit/44.1kHz");
  EXPECT_EQ(first.imageUrl.toStdString(), spotify.baseUrl() + "/images/al-saved0.jpg");
  EXPECT_FALSE(first.meterShown);
  EXPECT_EQ(list->streamingSongs().front()->spotifyParentDataSourceId.value_or(""), "spotify:track:saved0");

  // Scrolled to the end again and again: each page starts after every track received so far.
  for (int turn = 0; turn < 100 && list->streamingPaging()->received() < 2000; ++turn) {
    const size_t before = list->streamingPaging()->received();
    scrollToEnd(*list);
    ASSERT_TRUE(waitFor([&] { return list->streamingPaging()->received() > before; })) << turn;
  }
  size_t playable = 0;
  for (int i = 1; i <= 2000; ++i) playable += (i % 7 != 0);
  EXPECT_EQ(list->streamingSongs().size(), playable);
  const auto asked = offsetsAsked(spotify.requests(), "/v1/me/tracks");
  ASSERT_EQ(asked.size(), 40u) << "no page asked twice";
  for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], std::to_string(i * 50));
  std::set<std::string> titles;
  for (const auto& s : list->streamingSongs()) titles.insert(s->title().value_or(""));
  EXPECT_EQ(titles.size(), playable) << "no song listed twice";
  EXPECT_EQ(list->streamingSongs().back()->title().value_or(""), "Saved 1999");

  // All received: however far the list scrolls, nothing more is asked for.
  scrollToEnd(*list);
  settle();
  EXPECT_EQ(offsetsAsked(spotify.requests(), "/v1/me/tracks").size(), 40u);
  EXPECT_FALSE(list->isFooterSpinnerShown());
}

// While the next page is on its way a footer row 44 high spins under the last song, as wide as
// the list and scrolling with its rows; it goes once the page's answer is in, and the next page
// still comes.
TEST_F(SpotifySongs, ThePageOnItsWaySpinsInAFooterRowUnderTheLastSong) {
  auto* list = open(5);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return !list->streamingSongs().empty(); }));
  auto* footer = list->findChild<QWidget*>(QStringLiteral("footerSpinner"));
  ASSERT_NE(footer, nullptr);
  EXPECT_FALSE(footer->isVisible());
  fakehttp::Response held = fakehttp::Response::json("{}");
  held.stallAt = 0;
  spotify.scriptNext(held);
  scrollToEnd(*list);
  ASSERT_TRUE(waitFor([&] { return spotify.server().waitForStalls(1, std::chrono::milliseconds(0)); }));
  settle();
  QAbstractItemView* view = list->tableView()->view();
  QWidget* viewport = view->viewport();
  // Scrolled as far as it goes: the footer ends the list, right under the last song.
  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(bar->maximum());
  settle();
  ASSERT_TRUE(list->isFooterSpinnerShown());
  ASSERT_TRUE(footer->isVisible());
  const auto inViewport = [&] { return QRect(viewport->mapFromGlobal(footer->mapToGlobal(QPoint(0, 0))), footer->size()); };
  const int rows = list->numberOfRows(0);
  const QRect last = view->visualRect(list->tableView()->model()->indexFor({0, rows - 1}));
  EXPECT_EQ(footer->height(), 44);
  EXPECT_EQ(inViewport().width(), viewport->width());
  EXPECT_EQ(inViewport().left(), 0);
  EXPECT_EQ(inViewport().top(), last.bottom() + 1);
  EXPECT_EQ(inViewport().bottom(), viewport->height() - 1);
  auto* spinner = footer->findChild<ui::BusyIndicator*>();
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isSpinning());
  EXPECT_LE((spinner->geometry().center() - footer->rect().center()).manhattanLength(), 2) << "in the row's middle";
  // It scrolls with the rows.
  const int before = inViewport().top();
  bar->setValue(bar->value() - 30);
  settle();
  EXPECT_EQ(inViewport().top(), before + 30);

  // The held answer ends without a page: the footer goes, and the next scroll brings the page.
  spotify.server().releaseStalls();
  ASSERT_TRUE(waitFor([&] { return !list->isFooterSpinnerShown(); }));
  EXPECT_FALSE(footer->isVisible());
  ASSERT_TRUE(waitFor([&] {
    scrollToEnd(*list);
    return int(list->streamingSongs().size()) > rows;
  }));
  ASSERT_TRUE(waitFor([&] { return !list->isFooterSpinnerShown(); }));
}

TEST_F(SpotifySongs, ATapPlaysTheOneSongAndMarksItsRow) {
  auto* list = open(5);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return list->streamingSongs().size() > 3; }));
  list->didSelectRow({0, 2});
  settle();
  const auto queued = controller->playingMediaItems();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued.front()->title().value_or(""), list->streamingSongs()[2]->title().value_or(""));
}

// Offline the list asks nothing and says the network is away. Signed out it asks nothing either,
// and an empty library is an empty list: neither shows rows or words.
TEST_F(SpotifySongs, OfflineSaysSoWhileSignedOutOrEmptyShowsNothing) {
  struct Case {
    const char* name;
    bool online;
    bool signedIn;
    const char* shownKey;  // null: no words on show
    size_t asked;          // requests for the saved tracks
  };
  const Case cases[] = {
      {"offline", false, true, "IDS_LBL_NETWORK_ERROR_RECONFIRM", 0},
      {"empty library", true, true, nullptr, 1},
      {"signed out", true, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's list goes first: shown offline, it asks again once the network is back, and
    // would take this case's scripted answer or count among its requests.
    shown = {};
    settle();
    online = c.online;
    if (!c.signedIn) {
      bool out = false;
      account->logout([&] { out = true; });
      ASSERT_TRUE(waitFor([&] { return out && !account->isLoggedIn(); }));
    }
    if (c.asked) spotify.scriptNext(fakehttp::Response::json(R"({"items": [], "total": 0})", 200));
    settle();
    const size_t before = offsetsAsked(spotify.requests(), "/v1/me/tracks").size();
    auto* list = open(5);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return offsetsAsked(spotify.requests(), "/v1/me/tracks").size() == before + c.asked; }));
    settle();
    EXPECT_EQ(offsetsAsked(spotify.requests(), "/v1/me/tracks").size(), before + c.asked);
    EXPECT_EQ(list->numberOfRows(0), 0);
    EXPECT_FALSE(list->tableView()->isVisible());
    EXPECT_FALSE(list->emptyLabel()->isVisible());
    if (c.shownKey) {
      EXPECT_TRUE(list->streamingErrorLabel()->isVisible());
      EXPECT_EQ(list->streamingErrorLabel()->text(), ui::Strings::ids(c.shownKey));
    } else {
      EXPECT_FALSE(list->streamingErrorLabel()->isVisible()) << list->streamingErrorLabel()->text().toStdString();
    }
  }
}

TEST_F(SpotifySongs, AServiceRefusalOrALostAnswerIsShownInWords) {
  struct Case {
    const char* name;
    fakehttp::Response reply;
    const char* expected;  // the text key the label shows
  };
  fakehttp::Response busy;
  busy.status = 429;
  busy.headers = {{"Content-Type", "application/json"}, {"Retry-After", "1"}};
  busy.body = R"({"error": {"status": 429, "message": "API rate limit exceeded"}})";
  fakehttp::Response failing;
  failing.status = 500;
  failing.headers = {{"Content-Type", "application/json"}};
  failing.body = R"({"error": {"status": 500, "message": "Server error"}})";
  fakehttp::Response expired = fakehttp::Response::json(R"({"error": {"status": 401, "message": "expired"}})", 401);
  for (const Case& c : {Case{"rate limited", busy, "IDS_SERVER_ERROR"},
                        Case{"server error", failing, "IDS_LBL_NETWORK_ERROR_RECONFIRM"},
                        Case{"session ran out", expired, "IDS_TOKEN_EXPIERED"}}) {
    SCOPED_TRACE(c.name);
    spotify.scriptNext(c.reply);
    auto* list = open(5);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return list->streamingErrorLabel()->isVisible(); }));
    EXPECT_EQ(list->streamingErrorLabel()->text(), ui::Strings::ids(c.expected));
    EXPECT_EQ(list->numberOfRows(0), 0);
  }
}

class AppleMusicSongs : public StreamingScreenTest {
 protected:
  AppleMusicSongs() : StreamingScreenTest({}, librarySongs(80)) {}
};

TEST_F(AppleMusicSongs, LibrarySongsFollowTheNextAddressToTheEnd) {
  shown = show(ViewTypeMusicList, 6);
  auto* list = qobject_cast<OvMusicListViewController*>(shown.container->contentVC());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return !list->streamingSongs().empty(); }));
  EXPECT_EQ(list->streamingSongs().size(), 25u);
  for (int turn = 0; turn < 10 && list->streamingPaging()->received() < 80; ++turn) {
    const size_t before = list->streamingPaging()->received();
    QScrollBar* bar = list->tableView()->view()->verticalScrollBar();
    bar->setValue(bar->maximum());
    list->pageIfAtEnd();
    ASSERT_TRUE(waitFor([&] { return list->streamingPaging()->received() > before; }));
  }
  EXPECT_EQ(list->streamingSongs().size(), 80u);
  EXPECT_EQ(offsetsAsked(apple.requests(), "/v1/me/library/songs"), (std::vector<std::string>{"0", "25", "50", "75"}));
  const auto& last = list->streamingSongs().back();
  EXPECT_TRUE(last->appleMusicPlayParams.has_value());
  EXPECT_TRUE(last->spotifySongImage.value_or("").find("1200x1200") != std::string::npos)
      << last->spotifySongImage.value_or("");
}

TEST_F(AppleMusicSongs, ASongWithoutPlayParametersIsListedButSaysItCannotPlay) {
  fakehttp::Response page;
  page.status = 200;
  page.headers = {{"Content-Type", "application/json"}};
  page.body = R"({"data": [
      {"id": "i.1", "type": "library-songs", "attributes": {"name": "Kept Away", "artistName": "Nobody",
       "albumName": "Shelf", "durationInMillis": 0}},
      {"id": "i.2", "type": "library-songs", "attributes": {"name": "Playable", "artistName": "Somebody",
       "albumName": "Shelf", "durationInMillis": 61000, "playParams": {"id": "i.2", "kind": "song", "catalogId": "2"}}}],
      "meta": {"total": 2}})";
  apple.scriptNext(page);
  shown = show(ViewTypeMusicList, 6);
  auto* list = qobject_cast<OvMusicListViewController*>(shown.container->contentVC());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return list->streamingSongs().size() == 2; }));
  EXPECT_EQ(list->streamingSongs()[0]->spotifySongDuration.value_or(""), "00:00");
  EXPECT_EQ(list->streamingSongs()[1]->spotifySongDuration.value_or(""), "01:01");
  list->didSelectRow({0, 0});
  settle();
  auto dialogs = DialogBaseView::hostWindow()->findChildren<OKCancelDialogView*>();
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_EQ(dialogs.front()->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_UNAVAILABLE_MESSAGE"));
  EXPECT_TRUE(controller->playingMediaItems().empty()) << "nothing plays";
  dialogs.front()->oOnlyBtn()->click();
  settle();
  // The total was reached: no further page.
  EXPECT_EQ(offsetsAsked(apple.requests(), "/v1/me/library/songs").size(), 1u);
}

}  // namespace

// A library page that names no next one is the last asked for, whatever its total says.
TEST_F(AppleMusicSongs, APageWithoutANextAddressIsTheLast) {
  fakehttp::Response page;
  page.status = 200;
  page.headers = {{"Content-Type", "application/json"}};
  page.body = R"({"data": [
      {"id": "i.1", "type": "library-songs", "attributes": {"name": "Only One", "artistName": "Somebody",
       "albumName": "Shelf", "durationInMillis": 61000, "playParams": {"id": "i.1", "kind": "song", "catalogId": "1"}}}],
      "meta": {"total": 60}})";
  apple.scriptNext(page);
  shown = show(ViewTypeMusicList, 6);
  auto* list = qobject_cast<OvMusicListViewController*>(shown.container->contentVC());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return list->streamingSongs().size() == 1; }));
  QScrollBar* bar = list->tableView()->view()->verticalScrollBar();
  bar->setValue(bar->maximum());
  list->pageIfAtEnd();
  settle();
  EXPECT_EQ(offsetsAsked(apple.requests(), "/v1/me/library/songs"), (std::vector<std::string>{"0"}));
}
