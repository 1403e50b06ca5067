// library-cli: a developer harness that drives the library's pieces from the command line.
//
//   library-cli tags [--no-picture] FILE|URL
//   library-cli list songs|albums|artists|album-artists|genres|composers|compilations|playlists
//                    [--home DIR] [--source documents|music [--folder DIR]] [--filter TYPE=VALUE ...]
//   library-cli playlist import FILE.m3u | export ID FILE.m3u [--home DIR]
//   library-cli build [--home DIR]
//   library-cli index-music [--folder DIR]
//
// tags: reads the file with the metadata reader and prints what it gives as one JSON object:
// the stream properties, the tags (null where the file has none), whether the file holds
// artwork and, unless --no-picture, the decoded artwork's size. A file the reader cannot
// read ends with one line on standard error and status 1; a wrong command line with status 2.
//
// list: one list of the imported-file library (the app's home or DIR) through the library's
// media query, or with --source music of the Music-folder index through the device-library
// query, its sections and rows as JSON (ListCommand.cpp).
//
// playlist: imports an M3U file into the library's playlists or exports one playlist to an
// M3U file, printing what was done as JSON (PlaylistCommand.cpp).
//
// build: brings the imported-file library in step with its Documents folder (made on the first
// build), showing on a terminal how many files it has examined, and prints what the build did
// as JSON (BuildCommand.cpp).
//
// index-music: brings the Music-folder index (beside the app's data) in step with the user's
// Music folder or DIR, files examined shown on a terminal, and prints what the build did as
// JSON (IndexMusicCommand.cpp).
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "BuildCommand.h"
#include "IndexMusicCommand.h"
#include "ListCommand.h"
#include "PlaylistCommand.h"
#include "library/metadata/OvMetaData.h"
#include "platform/Url.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: library-cli tags [--no-picture] FILE|URL\n"
               "       library-cli list songs|albums|artists|album-artists|genres|composers|compilations|playlists\n"
               "                        [--home DIR] [--source documents|music [--folder DIR]]\n"
               "                        [--filter TYPE=VALUE ...]\n"
               "       library-cli playlist import FILE.m3u | export ID FILE.m3u [--home DIR]\n"
               "       library-cli build [--home DIR]\n"
               "       library-cli index-music [--folder DIR]\n");
}

// An argument with a scheme ("storage:///a.m4a", "file:///a.flac") is a URL unless a file of
// that name exists; anything else is a path.
platform::Url urlOfArgument(const std::string& argument) {
  std::error_code error;
  if (!std::filesystem::exists(argument, error)) {
    platform::Url url = platform::Url::parse(argument);
    if (url.isValid()) return url;
  }
  return platform::Url::fileUrl(std::filesystem::absolute(argument, error));
}

nlohmann::json text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

int tags(int argc, char** argv) {
  bool readPicture = true;
  std::string input;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-picture") == 0) {
      readPicture = false;
    } else if (input.empty() && argv[i][0] != '\0' && (argv[i][0] != '-' || argv[i][1] == '\0')) {
      input = argv[i];
    } else {
      usage();
      return 2;
    }
  }
  if (input.empty()) {
    usage();
    return 2;
  }
  const platform::Url url = urlOfArgument(input);
  const std::unique_ptr<OvMetaData> metaData = OvMetaData::initWithContentsOfURL(url, readPicture);
  if (!metaData) {
    std::fprintf(stderr, "library-cli: cannot read %s\n", input.c_str());
    return 1;
  }
  nlohmann::json out;
  out["url"] = metaData->pathURL().string();
  out["audioFormat"] = metaData->audioFormat();
  out["format"] = OvMetaData::getFormatFromTypeID(metaData->audioFormat());
  out["samplingRate"] = metaData->samplingRate();
  out["bitCount"] = metaData->bitCount();
  out["channels"] = metaData->channels();
  out["durationMilliSeconds"] = metaData->durationMilliSeconds();
  out["samplingrateGroup"] = OvMetaData::createSamplingrateGroupWithBit(metaData->bitCount(), metaData->samplingRate());
  out["tags"] = {
      {"title", text(metaData->title())},
      {"artist", text(metaData->artist())},
      {"album", text(metaData->album())},
      {"albumArtist", text(metaData->albumArtist())},
      {"genre", text(metaData->genre())},
      {"composer", text(metaData->composer())},
      {"year", text(metaData->year())},
      {"trackNumber", text(metaData->trackNumber())},
      {"compilation", text(metaData->compilation())},
      {"lyrics", text(metaData->lyrics())},
  };
  out["hasCoverArt"] = metaData->hasCoverArt();
  if (!readPicture) {
    out["coverArt"] = nullptr;
  } else if (const auto& image = metaData->coverArt()) {
    out["coverArt"] = {{"width", image->width()},
                       {"height", image->height()},
                       {"bytes", metaData->coverArtData() ? metaData->coverArtData()->size() : 0}};
  } else {
    out["coverArt"] = nullptr;
  }
  // Invalid UTF-8 never comes from the reader; should it, it is replaced rather than thrown on.
  std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::strcmp(argv[1], "tags") == 0) return tags(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return listCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "playlist") == 0) return playlistCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return buildCommand(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "index-music") == 0) return indexMusicCommand(argc, argv);
    usage();
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "library-cli: %s\n", e.what());
    return 1;
  }
}
