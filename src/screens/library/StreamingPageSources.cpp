/*
 * Connects the paged lists to Spotify (source 5) and Apple Music (source 6). A request first
 * passes the offline check, then goes out through a function of StreamingClients; the reply is
 * turned into records, copied into a page and handed to `done`. Errors travel inside the page, so
 * `done` is called for failures too. All sources of one registration share a single constant
 * StreamingClients, which can be replaced by registering again.
 */
#include "screens/library/StreamingPageSources.h"

#include <QString>
#include <set>

#include "platform/MainQueue.h"
#include "platform/Reachability.h"
#include "screens/library/AlbumTilePaging.h"
#include "screens/library/ArtistTilePaging.h"
#include "screens/library/NewReleaseTilePaging.h"
#include "screens/library/PlaylistTilePaging.h"
#include "screens/library/StreamingSongPaging.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingPaths.h"
#include "streaming/services/web/StreamingReply.h"
#include "ui/stores/Strings.h"

namespace screens {
namespace {

using Clients = std::shared_ptr<const StreamingClients>;

// A transfer that brought no answer may be tried again; anything else the service said ends
// the paging with its text.
template <class Page>
bool pageFailedWith(Page& page, const std::optional<platform::Error>& error) {
  // True means the page now carries the failure and must not be filled. A transport failure sets
  // only `failed`, any other error only `errorText`.
  if (!error) return false;
  if (error->domain == OvStreamingErrorDomain && error->code == kStreamingErrorTransport)
    page.failed = true;
  else
    page.errorText = QString::fromStdString(error->description);
  return true;
}

// Takes the counts from what the service sent, before a caller drops tiles. With offset 50, 50
// records received and no next offset named, the next page starts at 100, even if some of the 50
// are not shown. An empty page names no next offset of its own.
template <class Page, class Record>
void fillPage(Page& page, const StreamingPage<Record>& read, uint64_t offset) {
  page.received = read.received;
  page.total = int64_t(read.total);
  page.nextOffset = read.nextOffset;
  // A service page that says nothing of the next one continues after what it held, as long
  // as the total says more remain (the paging checks the total).
  if (!page.nextOffset && read.received > 0) page.nextOffset = offset + read.received;
}

// Offline, the list asks nothing and says the network is away; the page may be asked for again.
template <class Page>
bool answeredOffline(const Clients& clients, std::function<void(Page)>& done) {
  // Without a reachability function the network counts as present.
  if (!clients->networkReachable || clients->networkReachable()) return false;
  // Answered through the main queue, so `done` does not run inside the request call. It is moved
  // away here, so a caller that gets true has to return without touching it.
  platform::MainQueue::async([done = std::move(done)] {
    Page page;
    page.failed = true;
    page.errorText = ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM");
    done(std::move(page));
  });
  return true;
}

// Spotify playlists without songs are received but not shown.
std::set<std::string> emptySpotifyPlaylists(const platform::Value& reply) {
  std::set<std::string> ids;
  const auto& items = StreamingReply::member(reply, "items");
  if (!items.isArray()) return ids;
  for (const auto& element : items.arrayValue()) {
    const auto& total = StreamingReply::member(StreamingReply::member(element, "tracks"), "total");
    // Only a numeric total of 0 marks a playlist as empty. One whose total is missing or not a
    // number stays in the list.
    if (total.isNumber() && !total.isBool() && total.toInt(0) == 0)
      if (auto id = StreamingReply::text(element, "id")) ids.insert(*id);
  }
  return ids;
}

// The playlist list shows the service's own title for "50001" as well as for "40403"; the
// clients classify with "40403" alone, and hand the reply over with their error.
std::optional<platform::Error> withOwnTitleOf50001(const platform::Value& reply, std::optional<platform::Error> error) {
  if (!error) return error;
  // Only the description is replaced. Domain and code stay, so pageFailedWith still recognises a
  // transport failure.
  if (auto shown = StreamingReply::appleMusicError(reply, true)) error->description = shown->description;
  return error;
}

// Holds its own share of the clients, so they last as long as the source does, also after the
// registered ones are cleared. The same class serves both services and picks by source number at
// each call.
class LivePlaylists final : public PlaylistTileSource {
 public:
  LivePlaylists(Clients clients, int64_t source) : clients_(std::move(clients)), source_(source) {}
  bool isAvailable() const override {
    return source_ == 5 ? clients_->spotifySignedIn() : clients_->appleMusicSignedIn();
  }
  void requestPlaylistPage(uint64_t offset, std::function<void(PlaylistTilePage)> done) override {
    if (answeredOffline(clients_, done)) return;
    const bool spotify = source_ == 5;
    const std::string url = spotify ? SpotifyWebApi::myPlaylists(offset) : AppleMusicApi::library("playlists", offset);
    auto get = spotify ? clients_->spotifyGet : clients_->appleMusicGet;
    get(url, [spotify, offset, done](const platform::Value& reply, const std::optional<platform::Error>& error) {
      PlaylistTilePage page;
      // Only an Apple Music error gets its title looked up again; a Spotify error is passed on as
      // it came.
      if (!pageFailedWith(page, spotify ? error : withOwnTitleOf50001(reply, error))) {
        auto read = spotify ? StreamingPages::spotifyRecords(reply, {"items"}, false, offset, UINT64_MAX)
                            : StreamingPages::appleMusicRecords(reply, {});
        // Must come before the total is corrected below, as it writes the total itself. For Apple
        // Music at offset 100 with 25 received and no next page named, it sets the next offset to
        // 125; the total then becomes 125 as well, so nothing remains to be asked for.
        fillPage(page, read, offset);
        // Apple Music's pages go on only where a page names the next one (as its albums do).
        if (!spotify && !read.nextOffset) page.total = int64_t(offset + read.received);
        // Only Spotify playlists are filtered; for Apple Music the set is empty and every record
        // becomes a tile.
        const auto empty = spotify ? emptySpotifyPlaylists(reply) : std::set<std::string>();
        for (auto& record : read.items)
          if (!empty.count(record.playListID)) page.tiles.push_back(std::move(record));
      }
      done(std::move(page));
    });
  }

 private:
  Clients clients_;
  int64_t source_;
};

// Works like LivePlaylists, but Spotify's address also carries the account's country, and albums
// are not filtered.
class LiveAlbums final : public AlbumTileSource {
 public:
  LiveAlbums(Clients clients, int64_t source) : clients_(std::move(clients)), source_(source) {}
  bool isAvailable() const override {
    return source_ == 5 ? clients_->spotifySignedIn() : clients_->appleMusicSignedIn();
  }
  void requestAlbumPage(uint64_t offset, std::function<void(AlbumTilePage)> done) override {
    if (answeredOffline(clients_, done)) return;
    const bool spotify = source_ == 5;
    const std::string url =
        spotify ? SpotifyWebApi::myAlbums(offset, clients_->spotifyCountry()) : AppleMusicApi::library("albums", offset);
    auto get = spotify ? clients_->spotifyGet : clients_->appleMusicGet;
    get(url, [spotify, offset, done](const platform::Value& reply, const std::optional<platform::Error>& error) {
      AlbumTilePage page;
      // The error is used as the client gave it, without the second title lookup the playlists
      // need.
      if (!pageFailedWith(page, error)) {
        auto read = spotify ? StreamingPages::spotifyRecords(reply, {"items"}, true, offset, UINT64_MAX)
                            : StreamingPages::appleMusicRecords(reply, {});
        fillPage(page, read, offset);
        // Apple Music's album pages go on only where a page names the next one: its last
        // page is the last asked for, whatever its total says.
        if (!spotify && !read.nextOffset) page.total = int64_t(offset + read.received);
        // The service record is reduced to the id, name, artist and image of an album tile, in the
        // order of the tile's fields.
        for (auto& record : read.items)
          page.tiles.push_back({record.playListID, record.playListName, record.playListArtistName, record.playListImage});
      }
      done(std::move(page));
    });
  }

 private:
  Clients clients_;
  int64_t source_;
};

class LiveArtists final : public ArtistTileSource {
 public:
  LiveArtists(Clients clients, int64_t source) : clients_(std::move(clients)), source_(source) {}
  bool isAvailable() const override {
    return source_ == 5 ? clients_->spotifySignedIn() : clients_->appleMusicSignedIn();
  }
  // Takes a complete address instead of an offset, because the next page is known only from the
  // previous answer. The caller passes back what `page.next` held.
  void requestArtistPage(const std::string& address, std::function<void(ArtistTilePage)> done) override {
    if (answeredOffline(clients_, done)) return;
    const bool spotify = source_ == 5;
    auto get = spotify ? clients_->spotifyGet : clients_->appleMusicGet;
    get(address, [spotify, done](const platform::Value& reply, const std::optional<platform::Error>& error) {
      ArtistTilePage page;
      if (!pageFailedWith(page, error)) {
        // Followed artists page by cursor: each answer names the next page's address.
        auto read = spotify ? StreamingPages::spotifyRecords(reply, {"artists", "items"}, false, 0, UINT64_MAX)
                            : StreamingPages::appleMusicRecords(reply, {});
        page.tiles = std::move(read.items);
        page.total = int64_t(read.total);
        // A page that held nothing ends the list even if it names a next address, so paging cannot
        // go on through empty answers.
        if (read.received > 0) page.next = read.nextUrl;
      }
      done(std::move(page));
    });
  }

 private:
  Clients clients_;
  int64_t source_;
};

// Spotify only, so it needs no source number, and the page's total is left as the service reported
// it.
class LiveNewReleases final : public NewReleaseTileSource {
 public:
  explicit LiveNewReleases(Clients clients) : clients_(std::move(clients)) {}
  bool isAvailable() const override { return clients_->spotifySignedIn(); }
  void requestNewReleasePage(uint64_t offset, std::function<void(NewReleaseTilePage)> done) override {
    if (answeredOffline(clients_, done)) return;
    clients_->spotifyGet(SpotifyWebApi::newReleases(offset),
                         [offset, done](const platform::Value& reply, const std::optional<platform::Error>& error) {
                           NewReleaseTilePage page;
                           if (!pageFailedWith(page, error)) {
                             auto read = StreamingPages::spotifyRecords(reply, {"albums", "items"}, false, offset, UINT64_MAX);
                             fillPage(page, read, offset);
                             page.tiles = std::move(read.items);
                           }
                           done(std::move(page));
                         });
  }

 private:
  Clients clients_;
};

// Follows the same path as the albums, with track records in place of album records. These already
// have the type the page holds, so they are moved over whole.
class LiveSongs final : public StreamingSongSource {
 public:
  LiveSongs(Clients clients, int64_t source) : clients_(std::move(clients)), source_(source) {}
  bool isAvailable() const override {
    return source_ == 5 ? clients_->spotifySignedIn() : clients_->appleMusicSignedIn();
  }
  void requestSongPage(uint64_t offset, std::function<void(StreamingSongPage)> done) override {
    if (answeredOffline(clients_, done)) return;
    const bool spotify = source_ == 5;
    const std::string url =
        spotify ? SpotifyWebApi::myTracks(offset, clients_->spotifyCountry()) : AppleMusicApi::library("songs", offset);
    auto get = spotify ? clients_->spotifyGet : clients_->appleMusicGet;
    get(url, [spotify, offset, done](const platform::Value& reply, const std::optional<platform::Error>& error) {
      StreamingSongPage page;
      if (!pageFailedWith(page, error)) {
        auto read = spotify ? StreamingPages::spotifyTracks(reply, {"items"}, true, offset, UINT64_MAX)
                            : StreamingPages::appleMusicSongs(reply, {});
        // Fills total and next offset first; the Apple Music correction below relies on
        // overwriting that total.
        fillPage(page, read, offset);
        // Apple Music's pages go on only where a page names the next one (as its albums do).
        if (!spotify && !read.nextOffset) page.total = int64_t(offset + read.received);
        page.tiles = std::move(read.items);
      }
      done(std::move(page));
    });
  }

 private:
  Clients clients_;
  int64_t source_;
};

// A local static, so it is set up at first use and does not depend on the start-up order of other
// files. It holds null before registration and after unregistering.
std::shared_ptr<const StreamingClients>& registeredClients() {
  static std::shared_ptr<const StreamingClients> clients;
  return clients;
}

}  // namespace

// Null while nothing is registered. The pointer is borrowed and should not be kept across a call
// that registers or unregisters.
const StreamingClients* registeredStreamingClients() { return registeredClients().get(); }

// Builds the clients that talk to the real services. Each function looks up its manager, token or
// network state when called, so signing in or losing the network later is noticed without
// registering again.
StreamingClients StreamingClients::live() {
  StreamingClients clients;
  // A new client object is made for each request, so requests do not share one.
  clients.spotifyGet = [](const std::string& url, Handler handler) {
    OvSpotifyApiClient().fetchSpotifyData(url, std::move(handler));
  };
  clients.appleMusicGet = [](const std::string& url, Handler handler) {
    FetchResponse::create()->fetchAppleMusicData(url, std::move(handler));
  };
  clients.spotifySignedIn = [] {
    auto manager = OvSpotifyRemoteManager::sharedManager();
    // Having no manager counts as signed out.
    return manager && manager->isLoggedIn();
  };
  // Signed in here means that a user token is stored; the service is not asked whether it still
  // accepts it.
  clients.appleMusicSignedIn = [] { return AppleMusicTokens().userToken().has_value(); };
  clients.networkReachable = [] {
    // Every status other than NotReachable counts as online.
    return platform::Reachability().currentReachabilityStatus() != platform::Reachability::NotReachable;
  };
  clients.spotifyCountry = [] {
    auto manager = OvSpotifyRemoteManager::sharedManager();
    // A missing manager and an unknown country code end in the same fallback text, so the caller
    // gets a string either way.
    return manager ? manager->getCountryCode().value_or("") : std::string();
  };
  return clients;
}

// Moves the clients into one shared object before any source is made, so the nine sources and
// registeredStreamingClients() all see the same functions. Registering again replaces the sources
// under the same numbers, while a source still in use keeps the clients it was made with.
void registerStreamingPageSources(StreamingClients clients) {
  auto shared = std::make_shared<const StreamingClients>(std::move(clients));
  registeredClients() = shared;
  for (int64_t source : {5, 6}) {
    registerPlaylistTileSource(source, std::make_shared<LivePlaylists>(shared, source));
    registerAlbumTileSource(source, std::make_shared<LiveAlbums>(shared, source));
    registerArtistTileSource(source, std::make_shared<LiveArtists>(shared, source));
    registerStreamingSongSource(source, std::make_shared<LiveSongs>(shared, source));
  }
  // Outside the loop because new releases exist for source 5 alone.
  registerNewReleaseTileSource(5, std::make_shared<LiveNewReleases>(shared));
}

// Mirrors the registration number by number: a kind of source added there has to be cleared here
// too, or it would stay registered with the old clients.
void unregisterStreamingPageSources() {
  registeredClients().reset();
  for (int64_t source : {5, 6}) {
    registerPlaylistTileSource(source, nullptr);
    registerAlbumTileSource(source, nullptr);
    registerArtistTileSource(source, nullptr);
    registerStreamingSongSource(source, nullptr);
  }
  registerNewReleaseTileSource(5, nullptr);
}

}  // namespace screens
