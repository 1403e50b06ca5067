// The readers of the second service's For You replies: the languages a storefront offers, the
// recently played items and the personal recommendation groups, each group a titled section of
// albums and playlists. Elements that are not objects are left out; a group without contents
// is no section.
#pragma once

#include <string>
#include <vector>

#include "platform/Value.h"
#include "streaming/services/SpotifyPlayListModel.h"

namespace ForYouSections {

// Pixels that replace "{w}" and "{h}" in the entries' artwork.
inline constexpr int kArtworkPixels = 1500;

struct Section {
  std::string title;
  std::vector<SpotifyPlayListModel> entries;
};

// "supportedLanguageTags" of the storefront reply's first element.
std::vector<std::string> supportedLanguages(const platform::Value& storefront);
// The entries of a "data" array: name, artist (or curator), id, type and artwork.
std::vector<SpotifyPlayListModel> entries(const platform::Value& data);
// The recommendation groups that hold contents, titled by their "stringForDisplay".
std::vector<Section> recommendations(const platform::Value& reply);

}  // namespace ForYouSections
