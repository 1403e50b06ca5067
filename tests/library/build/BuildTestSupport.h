// A temporary library folder with audio files written by the test (FLAC, DSF, DSDIFF and WAV
// headers with tags, byte by byte), a database over it, and the sqlite3 tool's view of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/build/DocumentDataManager.h"
#include "library/db/DatabaseManager.h"

namespace buildtest {

// Every field has its own default, so fixtures written with designators are complete.
struct Tags {
  std::string title{};
  std::string artist = "Artist";
  std::string album = "Album";
  std::string composer{};
  std::string lyrics{};
  std::string genre = "Rock";
};

// Files of each format (`path` may name sub-folders, which are made).
void writeFlac(const std::filesystem::path& path, const Tags& tags, uint32_t rate = 96000);
void writeDsf(const std::filesystem::path& path, const Tags& tags);
void writeDsdiff(const std::filesystem::path& path, const std::string& title);
void writeWav(const std::filesystem::path& path, uint32_t rate = 44100);
void writeText(const std::filesystem::path& path, const std::string& text);
// Sets the file's modification time (seconds since 1970).
void setModified(const std::filesystem::path& path, int64_t seconds);

// Rows of `sql` as the sqlite3 tool prints them ("|" between columns), one string per row.
std::vector<std::string> sqlite(const std::filesystem::path& database, const std::string& sql);

class LibraryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A manager over the folder and database (a fresh one each call).
  std::unique_ptr<DocumentDataManager> makeManager(size_t filesPerTransaction = 200,
                                                   bool readOnly = false);
  DocumentLibraryConfig config(size_t filesPerTransaction = 200, bool readOnly = false);
  DocumentBuildSummary build() { return manager->reloadWithDatas({}); }
  std::filesystem::path doc(const std::string& relative) const { return docs / relative.substr(relative.front() == '/'); }
  std::vector<std::string> sql(const std::string& statement) const {
    return sqlite(db->userDBPath(), statement);
  }
  // "path|title" of every song, by path.
  std::vector<std::string> songs() const {
    return sql("SELECT path, title FROM tblSong ORDER BY path");
  }
  // Runs the main queue until nothing is due (posted notifications arrive).
  void drainMainQueue();

  std::filesystem::path docs;
  std::unique_ptr<DatabaseManager> db;
  std::unique_ptr<DocumentDataManager> manager;
};

}  // namespace buildtest
