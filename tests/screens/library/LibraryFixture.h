// A small tagged library for the library screens' tests, on both sources: FLAC files made by
// the ffmpeg tool (three albums; one at 96 kHz/24 bits, one at 44.1 kHz/16 bits, one at
// 48 kHz/24 bits), imported into the test's own Documents folder and database, and indexed in
// a Music folder of the test's own. The screens reach them through the registered queries.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class DatabaseManager;
class DocumentDataManager;
class MusicFolderLibrary;

namespace librarytest {

struct FixtureSong {
  std::string file;   // relative path
  std::string title;
  std::string album;
  std::string albumArtist;
  int track;          // 0: no track tag
  uint32_t rateHz;
  int bits;
  double seconds;
};

// The fixture's songs, albums in the order their names sort: "Aurora Lines", "Blue Harbour",
// "Cold Fields".
const std::vector<FixtureSong>& fixtureSongs();
// The made file of a song (made once per process).
std::filesystem::path fixtureFile(const FixtureSong& song);
// The file's samples as interleaved stereo floats, decoded by the ffmpeg tool.
std::vector<float> decodedSamples(const std::filesystem::path& file);

class LibraryFixture {
 public:
  LibraryFixture();
  ~LibraryFixture();

  // Imports the songs into Documents and registers the imported-files query (source 1).
  void importDocuments();
  // Indexes the songs in a Music folder and registers its query (source 0).
  void indexMusicFolder();

  std::filesystem::path documents;
  std::filesystem::path musicFolder;
  std::unique_ptr<DatabaseManager> database;
  std::unique_ptr<DocumentDataManager> documentsLibrary;
  std::unique_ptr<MusicFolderLibrary> musicLibrary;
};

// Runs the main queue and Qt's events until both are idle.
void settle();

}  // namespace librarytest
