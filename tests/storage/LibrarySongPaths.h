// The song rows' paths of a library database file, read with SQL as another program would:
// stored below the Documents folder from its "/", answered without it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>

inline std::set<std::string> librarySongPaths(const std::filesystem::path& databaseFile) {
  std::set<std::string> paths;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(databaseFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"(cannot open " + databaseFile.string() + ")"};
  }
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT path FROM tblSong", -1, &statement, nullptr);
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    std::string path = text ? reinterpret_cast<const char*>(text) : "";
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    paths.insert(path);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return paths;
}
