// The paths and queries of the two Web APIs that the streaming screens and the library lists
// ask for. Every value put into a query (search text, ids, markets) is percent-encoded as one
// query component, so "rock & roll +1" reaches the service as one term.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace SpotifyWebApi {

inline constexpr uint64_t kSearchPageSize = 50;
// The largest offset the search accepts with pages of 50.
inline constexpr uint64_t kMaxSearchOffset = 950;

// "album", "track", "artist", "playlist", or the combined "album,artist,track,playlist".
std::string search(std::string_view term, std::string_view type, uint64_t offset, std::string_view market);
std::string combinedSearch(std::string_view term, std::string_view market);
std::string me();
std::string album(std::string_view id, std::string_view market);
std::string artistAlbums(std::string_view id, uint64_t offset, std::string_view country);
std::string playlistTracks(std::string_view id, uint64_t offset, std::string_view market);
// The library lists.
std::string myPlaylists(uint64_t offset);
std::string myTracks(uint64_t offset, std::string_view market);
std::string myAlbums(uint64_t offset, std::string_view country);
std::string myFollowedArtists();
std::string newReleases(uint64_t offset);

}  // namespace SpotifyWebApi

namespace AppleMusicApi {

inline constexpr uint64_t kSearchPageSize = 25;

std::string storefront();
// `types`: "albums", "songs", "artists", "playlists", or the combined list of the search screen.
std::string search(std::string_view storefront, std::string_view term, std::string_view types, uint64_t limit,
                   uint64_t offset);
std::string catalogArtistAlbums(std::string_view storefront, std::string_view id, uint64_t offset);
std::string libraryArtistAlbums(std::string_view id, uint64_t offset);
std::string catalogAlbumTracks(std::string_view storefront, std::string_view id, uint64_t offset);
std::string libraryAlbumTracks(std::string_view id, uint64_t offset);
std::string catalogPlaylistTracks(std::string_view storefront, std::string_view id, uint64_t offset);
std::string libraryPlaylistTracks(std::string_view id, uint64_t offset);
std::string recentPlayed(std::string_view language);
std::string recommendations(std::string_view language);
// The library lists: "playlists", "songs", "albums", "artists".
std::string library(std::string_view kind, uint64_t offset);

}  // namespace AppleMusicApi
