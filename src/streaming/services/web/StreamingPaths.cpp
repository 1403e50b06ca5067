/*
 * Builds the paths and queries of both services as plain strings, without a host; nothing is sent
 * here. Caller text placed in a path segment is encoded just like a query value, so a "/" or "?"
 * inside an id cannot change which resource is asked for. Most page sizes are fixed in the
 * strings, and callers supply only the offset.
 */
#include "streaming/services/web/StreamingPaths.h"

#include "platform/Url.h"

namespace {

// The second argument names characters to leave as they are. With none given, a comma is encoded
// too, as "%2C".
std::string q(std::string_view value) { return platform::percentEncode(value, ""); }
std::string n(uint64_t value) { return std::to_string(value); }

}  // namespace

namespace SpotifyWebApi {

// The limit of 50 must agree with kSearchPageSize, on which kMaxSearchOffset depends. A combined
// type goes through q, so its commas are sent as "%2C".
std::string search(std::string_view term, std::string_view type, uint64_t offset, std::string_view market) {
  return "/v1/search?q=" + q(term) + "&limit=50&type=" + q(type) + "&offset=" + n(offset) + "&market=" + q(market);
}
// The offset is fixed at 0, so this gives the first page only; later offsets need search.
std::string combinedSearch(std::string_view term, std::string_view market) {
  return "/v1/search?type=album,artist,track,playlist&q=" + q(term) + "&limit=50&offset=0&market=" + q(market);
}
std::string me() { return "/v1/me"; }
std::string album(std::string_view id, std::string_view market) { return "/v1/albums/" + q(id) + "?market=" + q(market); }
std::string artistAlbums(std::string_view id, uint64_t offset, std::string_view country) {
  return "/v1/artists/" + q(id) + "/albums?limit=50&offset=" + n(offset) + "&country=" + q(country);
}
std::string playlistTracks(std::string_view id, uint64_t offset, std::string_view market) {
  return "/v1/playlists/" + q(id) + "/tracks?limit=50&offset=" + n(offset) + "&market=" + q(market);
}
// Pages hold 20 here, not 50. StreamingPages::spotifyRecords steps by the elements received, so it
// needs no page size.
std::string myPlaylists(uint64_t offset) { return "/v1/me/playlists?limit=20&offset=" + n(offset); }
std::string myTracks(uint64_t offset, std::string_view market) {
  return "/v1/me/tracks?limit=50&offset=" + n(offset) + "&market=" + q(market);
}
std::string myAlbums(uint64_t offset, std::string_view country) {
  return "/v1/me/albums?limit=50&offset=" + n(offset) + "&country=" + q(country);
}
// Takes no offset: this list is continued through the reply's own "next" address, kept in
// StreamingPage::nextUrl.
std::string myFollowedArtists() { return "/v1/me/following?type=artist&limit=50"; }
std::string newReleases(uint64_t offset) { return "/v1/browse/new-releases?limit=50&offset=" + n(offset); }

}  // namespace SpotifyWebApi

namespace AppleMusicApi {

std::string storefront() { return "/v1/me/storefront"; }
// The storefront is a path segment and the term a query value. Here the caller chooses the page
// size.
std::string search(std::string_view storefront, std::string_view term, std::string_view types, uint64_t limit,
                   uint64_t offset) {
  // The combined list keeps its commas: they separate the types, not a term.
  return "/v1/catalog/" + q(storefront) + "/search?term=" + q(term) + "&types=" + platform::percentEncode(types, ",") +
         "&limit=" + n(limit) + "&offset=" + n(offset);
}
// Catalogue paths need the storefront; their library counterparts under "/v1/me" do not. Albums
// come 25 to a page, the track lists below 100.
std::string catalogArtistAlbums(std::string_view storefront, std::string_view id, uint64_t offset) {
  return "/v1/catalog/" + q(storefront) + "/artists/" + q(id) + "/albums?offset=" + n(offset) + "&limit=25";
}
std::string libraryArtistAlbums(std::string_view id, uint64_t offset) {
  return "/v1/me/library/artists/" + q(id) + "/albums?offset=" + n(offset) + "&limit=25";
}
std::string catalogAlbumTracks(std::string_view storefront, std::string_view id, uint64_t offset) {
  return "/v1/catalog/" + q(storefront) + "/albums/" + q(id) + "/tracks?limit=100&offset=" + n(offset);
}
std::string libraryAlbumTracks(std::string_view id, uint64_t offset) {
  return "/v1/me/library/albums/" + q(id) + "/tracks?limit=100&offset=" + n(offset);
}
std::string catalogPlaylistTracks(std::string_view storefront, std::string_view id, uint64_t offset) {
  return "/v1/catalog/" + q(storefront) + "/playlists/" + q(id) + "/tracks?limit=100&offset=" + n(offset);
}
std::string libraryPlaylistTracks(std::string_view id, uint64_t offset) {
  return "/v1/me/library/playlists/" + q(id) + "/tracks?limit=100&offset=" + n(offset);
}
std::string recentPlayed(std::string_view language) { return "/v1/me/recent/played?l=" + q(language); }
std::string recommendations(std::string_view language) { return "/v1/me/recommendations?l=" + q(language); }
std::string library(std::string_view kind, uint64_t offset) {
  // Both branches ask for pages of 25 and differ only in the order of the parameters.
  if (kind == "songs") return "/v1/me/library/songs?limit=25&offset=" + n(offset);
  return "/v1/me/library/" + q(kind) + "?offset=" + n(offset) + "&limit=25";
}

}  // namespace AppleMusicApi
