// The library lists' streaming pages against the fake services: each list's first page comes
// from its service's library endpoint and reads as the fake wrote it, the next page is asked
// for only when the last tile shows, and a refused page says what the service said.

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>

#include <functional>

#include "StreamingFixture.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvArtistListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/OvRecentlyAddedListViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableView.h"

namespace {

using streamingscreens::StreamingScreenTest;

struct GridPage {
  size_t tiles = 0;
  std::string firstName;
  size_t received = 0;
};

// What the grid of the content screen holds, whatever its kind.
GridPage gridPageOf(QWidget* content) {
  auto read = [](const auto* paging, auto name) {
    GridPage page;
    if (!paging || paging->tiles().empty()) return page;
    page.tiles = paging->tiles().size();
    page.firstName = name(paging->tiles().front());
    page.received = paging->received();
    return page;
  };
  auto byName = [](const auto& tile) { return tile.playListName; };
  if (auto* s = qobject_cast<screens::OvPlaylistListViewController*>(content)) return read(s->paging(), byName);
  if (auto* s = qobject_cast<screens::OvAlbumListViewController*>(content)) return read(s->paging(), byName);
  if (auto* s = qobject_cast<screens::OvArtistListViewController*>(content)) return read(s->paging(), byName);
  if (auto* s = qobject_cast<screens::OvRecentlyAddedListViewController*>(content)) return read(s->paging(), byName);
  return {};
}

class StreamingGrids : public StreamingScreenTest {};

TEST_F(StreamingGrids, EachListsFirstPageComesFromItsServiceAndReadsAsTheFakeWroteIt) {
  struct Case {
    const char* name;
    int64_t viewType;
    int64_t source;
    const char* path;  // the endpoint asked
    size_t tiles;      // the first page's
    const char* first;
  };
  const Case cases[] = {
      {"spotify playlists", ViewTypePlaylist, 5, "/v1/me/playlists", 20, "My playlist 0"},
      {"apple playlists", ViewTypePlaylist, 6, "/v1/me/library/playlists", 25, "Library pl0"},
      {"spotify albums", ViewTypeAlbumList, 5, "/v1/me/albums", 50, "Saved album 0"},
      {"apple albums", ViewTypeAlbumList, 6, "/v1/me/library/albums", 25, "Library al0"},
      {"spotify artists", ViewTypeArtist, 5, "/v1/me/following", 50, "Followed 0"},
      {"apple artists", ViewTypeArtist, 6, "/v1/me/library/artists", 25, "Library ar0"},
      {"spotify new releases", ViewTypeRecentlyAdded, 5, "/v1/browse/new-releases", 50, "New 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown = show(c.viewType, c.source);
    QWidget* content = shown.container->contentVC();
    ASSERT_TRUE(waitFor([&] { return gridPageOf(content).tiles > 0; }));
    const GridPage page = gridPageOf(content);
    EXPECT_EQ(page.tiles, c.tiles);
    EXPECT_EQ(page.firstName, c.first);
    size_t asked = 0;
    for (const auto& request : (c.source == 5 ? spotify.requests() : apple.requests())) asked += request.path == c.path;
    EXPECT_EQ(asked, 1u) << "one page until the last tile shows";
  }
}

TEST_F(StreamingGrids, AnAlbumGridPagesToTheServicesTotalAndNoFurther) {
  shown = show(ViewTypeAlbumList, 5);
  auto* screen = qobject_cast<screens::OvAlbumListViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->paging() && screen->paging()->tiles().size() == 50; }));
  for (int turn = 0; turn < 5 && screen->paging()->received() < 120; ++turn) {
    const size_t before = screen->paging()->received();
    const int count = int(screen->paging()->tiles().size());
    screen->collectionView()->pager().willDisplay(count - 1, count);
    ASSERT_TRUE(waitFor([&] { return screen->paging()->received() > before; }));
  }
  EXPECT_EQ(screen->paging()->tiles().size(), 120u);
  EXPECT_EQ(screen->paging()->tiles().back().playListArtistName, "Artist of Saved album 119");
  screen->collectionView()->pager().willDisplay(119, 120);
  settle();
  size_t asked = 0;
  for (const auto& request : spotify.requests()) asked += request.path == "/v1/me/albums";
  EXPECT_EQ(asked, 3u);
}

// The playlist grid shows the service's own title for "50001" as well as "40403"; the other
// lists keep "50001" to the general network text.
TEST_F(StreamingGrids, AnAppleMusicRefusalShowsTheServicesTitleWhereTheListAcceptsItsCode) {
  struct Case {
    const char* name;
    int64_t viewType;
    const char* code;
    int status;
    const char* title;
    const char* shownKey;  // null: the service's title
  };
  const Case cases[] = {
      {"playlists 50001", ViewTypePlaylist, "50001", 500, "Upstream Service Error", nullptr},
      {"playlists 40403", ViewTypePlaylist, "40403", 404, "Resource Not Found", nullptr},
      {"playlists other code", ViewTypePlaylist, "50002", 500, "Service Busy", "IDS_LBL_NETWORK_ERROR_RECONFIRM"},
      {"albums 50001", ViewTypeAlbumList, "50001", 500, "Upstream Service Error", "IDS_LBL_NETWORK_ERROR_RECONFIRM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apple.scriptNext(fakehttp::Response::json(std::string(R"({"errors": [{"id": "e", "code": ")") + c.code +
                                                  R"(", "title": ")" + c.title + R"(", "status": ")" +
                                                  std::to_string(c.status) + R"("}]})",
                                              c.status));
    shown = show(c.viewType, 6);
    QWidget* content = shown.container->contentVC();
    QLabel* label = nullptr;
    std::function<bool()> refused;  // the page came back refused, not merely not yet
    if (auto* s = qobject_cast<screens::OvPlaylistListViewController*>(content)) {
      label = s->errorLabel();
      refused = [s] { return s->paging() && !s->paging()->errorText().isEmpty(); };
    }
    if (auto* s = qobject_cast<screens::OvAlbumListViewController*>(content)) {
      label = s->errorLabel();
      refused = [s] { return s->paging() && !s->paging()->errorText().isEmpty(); };
    }
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(waitFor(refused));
    const QString expected = c.shownKey ? ui::Strings::ids(c.shownKey) : QString::fromUtf8(c.title);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text().toStdString(), expected.toStdString());
    EXPECT_EQ(gridPageOf(content).tiles, 0u);
  }
}

// A Spotify refusal of the playlist page says, by its status, that the session ran out, that the
// service is busy or refused the request, or that the network failed.
TEST_F(StreamingGrids, ASpotifyPlaylistRefusalIsToldByItsStatus) {
  struct Case {
    int status;
    const char* shownKey;
  };
  const Case cases[] = {{400, "IDS_SERVER_ERROR"}, {429, "IDS_SERVER_ERROR"}, {500, "IDS_LBL_NETWORK_ERROR_RECONFIRM"},
                        {401, "IDS_TOKEN_EXPIERED"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fakehttp::Response refusal = fakehttp::Response::json(
        R"({"error": {"status": )" + std::to_string(c.status) + R"(, "message": "refused"}})", c.status);
    if (c.status == 429) refusal.headers.push_back({"Retry-After", "1"});
    spotify.scriptNext(refusal);
    shown = show(ViewTypePlaylist, 5);
    auto* screen = qobject_cast<screens::OvPlaylistListViewController*>(shown.container->contentVC());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([&] { return screen->paging() && !screen->paging()->errorText().isEmpty(); }));
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text().toStdString(), ui::Strings::ids(c.shownKey).toStdString());
  }
}

// The album, artist and playlist lists say when the machine is offline, and ask nothing of the
// service; a service the user is not signed in to is not asked either, and is not told as a
// network fault. An empty first page is the empty list's text.
TEST_F(StreamingGrids, AnOfflineListSaysSoAndAnEmptyOneSaysItIsEmpty) {
  struct Case {
    const char* name;
    int64_t viewType;
    int64_t source;
    bool online;
    bool signedIn;
    const char* shownKey;  // null: no text
    const char* path;      // the service's endpoint of the list
  };
  const Case cases[] = {
      {"spotify albums offline", ViewTypeAlbumList, 5, false, true, "IDS_LBL_NETWORK_ERROR_RECONFIRM", "/v1/me/albums"},
      {"apple albums offline", ViewTypeAlbumList, 6, false, true, "IDS_LBL_NETWORK_ERROR_RECONFIRM",
       "/v1/me/library/albums"},
      {"spotify artists offline", ViewTypeArtist, 5, false, true, "IDS_LBL_NETWORK_ERROR_RECONFIRM", "/v1/me/following"},
      {"apple artists offline", ViewTypeArtist, 6, false, true, "IDS_LBL_NETWORK_ERROR_RECONFIRM",
       "/v1/me/library/artists"},
      {"spotify new releases offline", ViewTypeRecentlyAdded, 5, false, true, "IDS_LBL_NETWORK_ERROR_RECONFIRM",
       "/v1/browse/new-releases"},
      {"apple albums signed out", ViewTypeAlbumList, 6, true, false, nullptr, "/v1/me/library/albums"},
      {"apple artists signed out", ViewTypeArtist, 6, true, false, nullptr, "/v1/me/library/artists"},
      // The playlist list says the network is away too, but signed out it says the list is empty.
      {"spotify playlists offline", ViewTypePlaylist, 5, false, true, "IDS_LBL_NETWORK_ERROR_RECONFIRM",
       "/v1/me/playlists"},
      {"apple playlists offline", ViewTypePlaylist, 6, false, true, "IDS_LBL_NETWORK_ERROR_RECONFIRM",
       "/v1/me/library/playlists"},
      {"apple playlists signed out", ViewTypePlaylist, 6, true, false, "IDS_LBL_MUSICLIST_EMPTY",
       "/v1/me/library/playlists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    online = c.online;
    if (c.signedIn)
      AppleMusicTokens().setUserToken(apple.userToken());
    else
      AppleMusicTokens().removeUserToken();
    shown = show(c.viewType, c.source);
    QWidget* content = shown.container->contentVC();
    QLabel* label = nullptr;
    if (auto* s = qobject_cast<screens::OvAlbumListViewController*>(content)) label = s->errorLabel();
    if (auto* s = qobject_cast<screens::OvArtistListViewController*>(content)) label = s->errorLabel();
    if (auto* s = qobject_cast<screens::OvPlaylistListViewController*>(content)) label = s->errorLabel();
    if (auto* s = qobject_cast<screens::OvRecentlyAddedListViewController*>(content)) label = s->errorLabel();
    ASSERT_NE(label, nullptr);
    const QString expected = c.shownKey ? ui::Strings::ids(c.shownKey) : QString();
    ASSERT_TRUE(waitFor([&] { return label->text() == expected; })) << label->text().toStdString();
    settle();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text().toStdString(), expected.toStdString());
    size_t asked = 0;
    for (const auto& request : (c.source == 5 ? spotify.requests() : apple.requests())) asked += request.path == c.path;
    EXPECT_EQ(asked, 0u);
  }
  AppleMusicTokens().setUserToken(apple.userToken());
  // Signed out of Spotify: the playlist grid asks nothing and says it is empty.
  online = true;
  account->logout({});
  settle();
  shown = show(ViewTypePlaylist, 5);
  auto* playlists = qobject_cast<screens::OvPlaylistListViewController*>(shown.container->contentVC());
  ASSERT_NE(playlists, nullptr);
  settle();
  EXPECT_TRUE(playlists->errorLabel()->isVisible());
  EXPECT_EQ(playlists->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  size_t asked = 0;
  for (const auto& request : spotify.requests()) asked += request.path == "/v1/me/playlists";
  EXPECT_EQ(asked, 0u);
}

// Signed out of Spotify, the new releases are not asked for, and that is no network fault: the
// label over the empty grid has no words.
TEST_F(StreamingGrids, SignedOutNewReleasesAskNothingAndShowNoWords) {
  account->logout({});
  settle();
  shown = show(ViewTypeRecentlyAdded, 5);
  auto* screen = qobject_cast<screens::OvRecentlyAddedListViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  settle();
  EXPECT_TRUE(screen->errorLabel()->isVisible());
  EXPECT_EQ(screen->errorLabel()->text().toStdString(), "");
  for (const auto& request : spotify.requests()) EXPECT_NE(request.path, "/v1/browse/new-releases");
}

TEST_F(StreamingGrids, AnEmptyFirstPageShowsTheEmptyListsText) {
  apple.scriptNext(fakehttp::Response::json(R"({"data": [], "meta": {"total": 0}})", 200));
  shown = show(ViewTypeAlbumList, 6);
  auto* screen = qobject_cast<screens::OvAlbumListViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  const QString empty = ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY");
  ASSERT_TRUE(waitFor([&] { return screen->errorLabel()->text() == empty; }));
  EXPECT_TRUE(screen->errorLabel()->isVisible());
}

// An Apple Music page that names no next page is the last the list asks for, whatever its total.
TEST_F(StreamingGrids, AnAppleMusicAlbumPageWithoutNextEndsPaging) {
  std::string body = R"({"data": [)";
  for (int i = 0; i < 25; ++i)
    body += std::string(i ? "," : "") + R"({"id": "l.)" + std::to_string(i) +
            R"(", "type": "library-albums", "attributes": {"name": "Only )" + std::to_string(i) +
            R"(", "artistName": "A", "artwork": {"url": "https://img/{w}x{h}.jpg"}}})";
  body += R"(], "meta": {"total": 60}})";
  apple.scriptNext(fakehttp::Response::json(body, 200));
  shown = show(ViewTypeAlbumList, 6);
  auto* screen = qobject_cast<screens::OvAlbumListViewController*>(shown.container->contentVC());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->paging() && screen->paging()->tiles().size() == 25; }));
  screen->collectionView()->pager().willDisplay(24, 25);
  ASSERT_TRUE(waitFor([&] { return !screen->collectionView()->pager().inFlight(); }));
  size_t asked = 0;
  for (const auto& request : apple.requests()) asked += request.path == "/v1/me/library/albums";
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(screen->paging()->tiles().size(), 25u);
}

// Album tiles of both services, the followed artists' tiles and the new releases' tiles stand on
// the platform's blue, their pictures framed, their names given two lines.
TEST_F(StreamingGrids, AlbumAndArtistTilesStandOnThePlatformsBlue) {
  struct Case {
    const char* name;
    int64_t viewType;
    int64_t source;
  };
  for (const Case& c : {Case{"spotify albums", ViewTypeAlbumList, 5}, Case{"apple albums", ViewTypeAlbumList, 6},
                        Case{"spotify artists", ViewTypeArtist, 5}, Case{"spotify new releases", ViewTypeRecentlyAdded, 5}}) {
    SCOPED_TRACE(c.name);
    shown = show(c.viewType, c.source);
    QWidget* content = shown.container->contentVC();
    ASSERT_TRUE(waitFor([&] { return gridPageOf(content).tiles > 0; }));
    ui::GridView* grid = nullptr;
    if (auto* s = qobject_cast<screens::OvAlbumListViewController*>(content)) grid = s->collectionView();
    if (auto* s = qobject_cast<screens::OvArtistListViewController*>(content)) grid = s->collectionView();
    if (auto* s = qobject_cast<screens::OvRecentlyAddedListViewController*>(content)) grid = s->collectionView();
    ASSERT_NE(grid, nullptr);
    for (int row : {0, grid->model()->rowCount() - 1}) {
      const QModelIndex tile = grid->model()->index(row, 0);
      EXPECT_EQ(tile.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 122, 255)) << row;
      // The picture framed in the image-border grey; the name on two lines above the artist's.
      EXPECT_EQ(tile.data(ui::GridView::kPictureBorderRole).value<QColor>(), QColor(88, 88, 90)) << row;
      EXPECT_EQ(tile.data(ui::GridView::kTitleLinesRole).toInt(), 2) << row;
    }
  }
}

// Artists show the artist placeholder: the followed artists' tiles until their picture comes, the
// library artists' rows always (no picture is loaded for them), in rows 54 high.
TEST_F(StreamingGrids, ArtistsShowTheArtistPlaceholder) {
  for (int64_t source : {5, 6}) {
    SCOPED_TRACE(source);
    shown = show(ViewTypeArtist, source);
    auto* screen = qobject_cast<screens::OvArtistListViewController*>(shown.container->contentVC());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([&] { return gridPageOf(screen).tiles > 0; }));
    if (source == 5) {
      const QIcon icon = screen->collectionView()->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
      ASSERT_FALSE(icon.isNull());
      ASSERT_FALSE(icon.availableSizes().isEmpty());
      const QSize size = icon.availableSizes().front();
      const QImage placeholder = ui::ImageStore::named(QStringLiteral("artist_mice_icon"), size).toImage();
      EXPECT_EQ(icon.pixmap(size).toImage().convertToFormat(placeholder.format()), placeholder);
      continue;
    }
    ui::TableView* rows = screen->streamingTableView();
    ASSERT_TRUE(rows->isVisible());
    EXPECT_EQ(rows->heightOf({0, 0}), 54);
    settle();
    QWidget* viewport = rows->view()->viewport();
    const QRect row = rows->view()->visualRect(rows->model()->indexFor({0, 0}));
    const QImage shown = viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The picture stands at the row's left, 5 in from its top and bottom, on the row's ground.
    const QRect art(row.left() + 8, row.top() + 5, row.height() - 10, row.height() - 10);
    QImage expected(art.size(), QImage::Format_ARGB32);
    expected.fill(shown.pixelColor(row.left() + 2, row.top() + 2));
    {
      QPainter painter(&expected);
      painter.drawPixmap(0, 0, ui::ImageStore::named(QStringLiteral("artist_mice_icon"), art.size()));
    }
    // Inside the thin frame the song rows' pictures have too.
    const QRect inside(1, 1, art.width() - 2, art.height() - 2);
    EXPECT_EQ(shown.copy(art).copy(inside), expected.copy(inside));
  }
}

}  // namespace
