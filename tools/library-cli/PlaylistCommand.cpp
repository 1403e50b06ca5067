/*
 * Turns one command line into either an import or an export of an M3U playlist and reports the
 * outcome as JSON on standard output. Arguments are checked first, then the home is set and the
 * library's presence confirmed, and after that the database, its data managers and the editor are
 * built. Both branches share that editor and finish through printJson, whose result becomes the
 * exit status. Failures past the argument check print a line on standard error and return 1.
 */
#include "PlaylistCommand.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/output/OvAudioDeviceManager.h"
#include "library/db/DatabaseManager.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/playlist/M3UPlaylist.h"
#include "library/playlist/PlaylistEditManager.h"
#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

void usage() {
  std::fprintf(stderr,
               "usage: library-cli playlist import FILE.m3u [--home DIR]\n"
               "       library-cli playlist export ID FILE.m3u [--home DIR]\n");
}

// Accepts a positive decimal number that fills the whole text: "12" gives 12, while "12x" stops
// before the end and is refused, as are "", "0", "-3" and a value too large for int64_t.
std::optional<int64_t> playlistIDOf(std::string_view text) {
  int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

// Names and paths may hold bytes that are not UTF-8; the replace handler substitutes them, where
// the default one would throw in the middle of a command already carried out.
int printJson(const json& out) {
  std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
  return std::cout.good() ? 0 : 1;
}

}  // namespace

int playlistCommand(int argc, char** argv) {
  std::optional<std::string> home;
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A --home without a usable value falls through to the words, so "import a.m3u --home" has
    // three words and ends in the usage text.
    if (argument == "--home" && i + 1 < argc && argv[i + 1][0] != '\0')
      home = argv[++i];
    else
      words.emplace_back(argument);
  }
  const bool isImport = words.size() == 2 && words[0] == "import" && !words[1].empty();
  const bool isExport = words.size() == 3 && words[0] == "export" && !words[2].empty();
  // Parsed only for an export, so a malformed ID counts as a wrong command line (status 2), while
  // a well-formed ID with no playlist gives status 1 further down.
  const std::optional<int64_t> playlistID = isExport ? playlistIDOf(words[1]) : std::nullopt;
  if (!isImport && !(isExport && playlistID)) {
    usage();
    return 2;
  }

  // Must come before the Documents path is asked for below, or --home could not affect it.
  if (home && ::setenv("ORVALO_HOME", home->c_str(), 1) != 0) {
    std::fprintf(stderr, "library-cli: cannot use %s as home\n", home->c_str());
    return 1;
  }
  const fs::path documents = platform::Paths::documents();
  std::error_code error;
  if (!fs::is_regular_file(documents / DatabaseManager::kUserDatabaseName, error)) {
    std::fprintf(stderr, "library-cli: no library at %s (run library-cli build)\n",
                 documents.c_str());
    return 1;
  }
  DatabaseManager database(documents, DatabaseManager::templatePath());
  PlaylistItemDataManager playlists(database);
  PlaylistMemberItemDataManager members(database);
  SongItemDataManager songs(database);
  PlaylistEditManager::Services services;
  services.outputDeviceName = [] { return OvAudioDeviceManager::sharedManager().deviceName(); };
  PlaylistEditManager editor(playlists, members, songs, services);

  if (isImport) {
    const fs::path file = fs::absolute(words[1], error);
    const PlaylistImportResult result = editor.importPlaylistFile(file);
    // Success needs both a name and a completed write; anything else reports the editor's
    // description, or a general message when that is empty.
    if (!result.name.empty() && result.written) {
      json out;
      out["file"] = file.string();
      out["playlistID"] = result.playlistID;
      out["name"] = result.name;
      out["matched"] = result.matchedCount;
      out["skipped"] = result.skipped;
      out["keptExisting"] = result.keptExisting;
      return printJson(out);
    }
    std::fprintf(stderr, "library-cli: %s\n",
                 result.error.description.empty() ? "the playlist could not be imported"
                                                  : result.error.description.c_str());
    return 1;
  }

  // An export always has its ID (checked above); GCC 12 cannot follow that through the two flags.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  const std::shared_ptr<PlaylistItemData> playlist = playlists.selectPlaylistDataWithID(*playlistID);
  if (!playlist) {
    std::fprintf(stderr, "library-cli: no playlist with id %lld\n",
                 static_cast<long long>(*playlistID));
    return 1;
  }
#pragma GCC diagnostic pop
  const fs::path file = fs::absolute(words[2], error);
  platform::Error writeError;
  if (!editor.writePlaylist(*playlist, file, &writeError)) {
    std::fprintf(stderr, "library-cli: %s\n", writeError.description.c_str());
    return 1;
  }
  // Members that no line can carry (a line feed in the path) are left out of the file.
  size_t written = 0, omitted = 0;
  // Counted from the member rows after the write, by the test of whether a path yields a line: ten
  // members, one with a line feed, give members 9 and omitted 1.
  for (const auto& row : members.selectPlaylistDataWithPlaylistID(playlist->itemID))
    ++(M3UPlaylist::lineForStoredPath(row->path) ? written : omitted);
  json out;
  out["file"] = file.string();
  out["playlistID"] = playlist->itemID;
  out["name"] = playlist->name;
  out["members"] = written;
  out["omitted"] = omitted;
  return printJson(out);
}
