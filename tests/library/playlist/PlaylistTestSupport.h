// A library of a few songs (names with spaces and non-ASCII letters) under a fresh Documents
// folder, with the playlist editor over its table managers, and helpers that read the member
// rows and files back as plain values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/TablesTestSupport.h"
#include "library/playlist/PlaylistEditManager.h"

namespace playlisttest {

// One member row as stored.
struct Row {
  std::string path;
  std::string playOrder;  // "NULL" when unset
  int64_t storageType = 0;
  int64_t duration = 0;
  friend bool operator==(const Row&, const Row&) = default;
};
void PrintTo(const Row& row, std::ostream* os);

class PlaylistTest : public librarytest::TablesTest {
 protected:
  // Stored paths of the fixture's songs.
  static constexpr const char* kA = "/Music/Apple.flac";
  static constexpr const char* kB = "/Música/Ñandú Live/02 Über Track.flac";
  static constexpr const char* kC = "/Music/Space Name/three words here.flac";
  static constexpr const char* kD = "/#1 Hits/d.flac";

  void SetUp() override;

  // The member URL the screens give for an imported song stored at `stored`.
  std::string url(const std::string& stored) const;
  std::filesystem::path documents() const;
  int64_t makePlaylist(const std::string& name, const std::vector<std::string>& storedPaths);
  std::vector<Row> rows(int64_t playlistID);
  std::vector<std::string> rowPaths(int64_t playlistID);
  std::string fileText(const std::filesystem::path& path);
  void writeFile(const std::filesystem::path& path, const std::string& bytes);

  std::unique_ptr<PlaylistEditManager> editor;
};

}  // namespace playlisttest
