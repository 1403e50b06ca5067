// One streaming album, playlist or artist as a tile or row shows it.
#pragma once

#include <string>

struct SpotifyPlayListModel {
  std::string playListID;
  std::string playListName;
  std::string playListImage;  // artwork URL text
  std::string playListArtistName;
  // The kind of the entry where a list mixes kinds: the reply's own "type" ("album",
  // "playlist", "artist"; "albums", "library-playlists" ...).
  std::string type;
};
