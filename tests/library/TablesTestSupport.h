// A small library written the way the build writes it (name rows, album row, song row from one
// song record each), with the song, album, playlist and group managers over it, and helpers to
// compare a list's rows and sections at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/FormatItemDataManager.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/QueryItem.h"
#include "library/db/SamplingrateItemDataManager.h"
#include "library/db/SongItemDataManager.h"

namespace librarytest {

struct TrackSpec {
  std::string path;
  std::string title;
  std::string album = "Album";
  std::string albumArtist = "Album Artist";
  std::string artist = "Artist";
  std::string genre = "Rock";
  std::string composer = "Composer";
  int32_t format = 5;  // FLAC
  int32_t bit = 16;
  uint32_t rate = 44100;
  int32_t favorite = 0;
  int64_t compilation = 1;
  int64_t track = 1;
  uint64_t durationMs = 180000;
};

SongRecord recordOf(const TrackSpec& track);

class TablesTest : public LibraryDatabaseTest {
 protected:
  void SetUp() override;

  // Writes the track as the build does; its song row id (0 when its path was present).
  int64_t addTrack(const TrackSpec& track);
  int64_t idOf(const std::string& sql);

  std::unique_ptr<SongItemDataManager> songs;
  std::unique_ptr<AlbumItemDataManager> albums;
  std::unique_ptr<PlaylistItemDataManager> playlists;
  std::unique_ptr<PlaylistMemberItemDataManager> members;
  std::unique_ptr<SamplingrateItemDataManager> rates;
  std::unique_ptr<FormatItemDataManager> formats;
};

QueryItemArray filterOf(std::initializer_list<std::pair<QueryItemType, platform::Value>> items);
// Row ids of a list's rows (songs, albums, playlists), in order.
std::vector<int64_t> rowIDs(const AudioManagerResult& result);
// Every section covers exactly the rows whose section (by their initial, under the active
// string table) carries its title, and the sections tile the rows.
void expectSectionsFollowInitials(const AudioManagerResult& result);

}  // namespace librarytest
