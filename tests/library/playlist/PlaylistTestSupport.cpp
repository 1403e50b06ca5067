/*
 * Builds the library that the playlist tests start from and reads the outcome back from the
 * database and from disk. Setup adds four songs and an editor over the same tables. Tests then
 * make playlists directly in those tables, act through the editor, and compare member rows or file
 * bytes.
 */
#include "PlaylistTestSupport.h"

#include <fstream>
#include <iterator>
#include <ostream>

#include "platform/Url.h"
#include "support/TestSupport.h"

namespace playlisttest {

// GoogleTest finds this through Row's namespace and prints it when a comparison of rows fails.
void PrintTo(const Row& row, std::ostream* os) {
  *os << "{" << row.path << ", order " << row.playOrder << ", type " << row.storageType
      << ", " << row.duration << " s}";
}

void PlaylistTest::SetUp() {
  TablesTest::SetUp();
  // Not a whole second: a member that takes its duration from this song is expected to show 100.
  addTrack({.path = kA, .title = "Apple", .durationMs = 100900});
  addTrack({.path = kB, .title = "Über", .durationMs = 200000});
  addTrack({.path = kC, .title = "three", .durationMs = 300000});
  addTrack({.path = kD, .title = "Hit", .durationMs = 42000});
  PlaylistEditManager::Services services;
  services.outputDeviceName = [] { return std::string("Test DAC"); };
  editor = std::make_unique<PlaylistEditManager>(*playlists, *members, *songs, services);
}

std::filesystem::path PlaylistTest::documents() const { return db->userDBPath().parent_path(); }

std::string PlaylistTest::url(const std::string& stored) const {
  // The leading slash has to go, since joining an absolute path would discard the documents
  // folder.
  return platform::Url::fileUrl(documents() / stored.substr(1)).string();
}

int64_t PlaylistTest::makePlaylist(const std::string& name,
                                   const std::vector<std::string>& storedPaths) {
  PlaylistItemData playlist;
  playlist.name = name;
  // Differs from the editor's "Test DAC", so a test can tell a kept playlist from one made by
  // import.
  playlist.strage_device = "Desk";
  const int64_t id = playlists->addPlaylistData(playlist);
  EXPECT_GT(id, 0);
  for (const auto& path : storedPaths) EXPECT_GT(members->addPlaylistMemberDataWithPath(path, 1, 60, id), 0);
  return id;
}

std::vector<Row> PlaylistTest::rows(int64_t playlistID) {
  std::vector<Row> out;
  // Ordered by id, so play_order is checked rather than assumed.
  for (const auto& r : query("SELECT path, play_order, storage_type, duration FROM tblPlaylistMember "
                             "WHERE playlist_id = " + std::to_string(playlistID) + " ORDER BY id"))
    out.push_back({r[0], r[1], std::stoll(r[2]), std::stoll(r[3])});
  return out;
}

std::vector<std::string> PlaylistTest::rowPaths(int64_t playlistID) {
  std::vector<std::string> out;
  for (const Row& row : rows(playlistID)) out.push_back(row.path);
  return out;
}

std::string PlaylistTest::fileText(const std::filesystem::path& path) { return testsupport::readFile(path); }

void PlaylistTest::writeFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps CR LF and NUL bytes exactly as the test gives them.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace playlisttest
