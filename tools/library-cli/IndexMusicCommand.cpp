/*
 * Brings the index of a music folder up to date and prints separate counts for songs and playlists
 * as JSON. A configuration is taken from the user's defaults, adjusted and checked, and the
 * library object built from it owns both the database and the song build used here. Standard
 * output carries the JSON alone; messages and progress go to standard error.
 */
#include "IndexMusicCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "library/music/MusicFolderLibrary.h"

namespace fs = std::filesystem;

namespace {

void usage() { std::fprintf(stderr, "usage: library-cli index-music [--folder DIR]\n"); }

}  // namespace

int indexMusicCommand(int argc, char** argv) {
  std::optional<std::string> folder;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A second --folder or an empty value falls through to the usage error.
    if (argument == "--folder" && i + 1 < argc && argv[i + 1][0] != '\0' && !folder) {
      folder = argv[++i];
    } else {
      usage();
      return 2;
    }
  }
  MusicFolderLibraryConfig config = MusicFolderLibraryConfig::userMusicFolder();
  std::error_code error;
  // Only the folder to be scanned is replaced; the database folder keeps its value from the user's
  // configuration. An absolute path also keeps the folder named in the output clear of the working
  // directory.
  if (folder) config.musicFolder = fs::absolute(*folder, error).lexically_normal();
  if (config.musicFolder.empty() || !fs::is_directory(config.musicFolder, error)) {
    std::fprintf(stderr, "library-cli: no Music folder %s\n", config.musicFolder.c_str());
    return 1;
  }
  // An empty database folder would leave the index without a place, so it is refused before the
  // library object is made.
  if (config.databaseFolder.empty()) {
    std::fprintf(stderr, "library-cli: no home folder for the index\n");
    return 1;
  }
  MusicFolderLibrary library(config);
  // Making the library object gives no result to test, so the presence of its database file tells
  // whether it worked.
  if (!fs::is_regular_file(library.database().userDBPath(), error)) {
    std::fprintf(stderr, "library-cli: no index database could be made in %s\n", config.databaseFolder.c_str());
    return 1;
  }

  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  // The handler must be in place before reload() starts, and is set on the song build, so the line
  // counts what that build examines.
  if (terminal)
    library.songBuild().setProgressHandler([](size_t examined, size_t total) {
      std::fprintf(stderr, "\rexamined %zu of %zu files", examined, total);
      std::fflush(stderr);
    });
  const auto start = std::chrono::steady_clock::now();
  const MusicFolderBuildSummary summary = library.reload();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (terminal) std::fprintf(stderr, "\n");

  // The ordered type keeps the keys as they are added here, with the folder first and the seconds
  // last.
  nlohmann::ordered_json out;
  out["folder"] = config.musicFolder.string();
  out["database"] = library.database().userDBPath().string();
  out["completed"] = summary.completed();
  out["songs"] = {{"examined", summary.songs.examined},
                  {"added", summary.songs.added},
                  {"updated", summary.songs.updated},
                  {"unchanged", summary.songs.unchanged},
                  {"removed", summary.songs.removed},
                  {"keptUnreadable", summary.songs.keptUnreadable},
                  {"skipped", summary.songs.skipped}};
  out["playlists"] = {{"files", summary.playlists.files},
                      {"added", summary.playlists.added},
                      {"updated", summary.playlists.updated},
                      {"unchanged", summary.playlists.unchanged},
                      {"removed", summary.playlists.removed},
                      {"unreadable", summary.playlists.unreadable}};
  out["seconds"] = seconds;
  std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  // An incomplete build still prints its counts above, and the status tells a script not to rely
  // on them.
  if (!summary.completed()) {
    std::fprintf(stderr, "library-cli: the index of %s did not complete\n", config.musicFolder.c_str());
    return 1;
  }
  return std::cout.good() ? 0 : 1;
}
