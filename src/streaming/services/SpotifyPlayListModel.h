// One streaming album, playlist or artist as a tile or row shows it.
#pragma once

#include <string>

struct SpotifyPlayListModel {
  std::string playListID;
  std::string playListName;
  std::string playListImage;  // artwork URL text
  std::string playListArtistName;
};
