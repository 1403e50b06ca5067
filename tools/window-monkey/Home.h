#pragma once
// The fresh home the program under test starts in: a few short songs of several formats with
// tags, made by ffmpeg and sox, in Documents (the imported library) and in the Music folder;
// and files outside it to hand over on a second start, some of them not music at all; the
// preferences of a user who switched the welcome dialog off.

#include <filesystem>
#include <string>
#include <vector>

namespace monkey {

struct Home {
  std::filesystem::path root;                 // $ORVALO_HOME and $HOME
  std::vector<std::filesystem::path> handOvers;  // files (and a folder) a second start is given
  std::string error;
};

// Makes the home under `folder`; `error` says what failed.
Home makeHome(const std::filesystem::path& folder);

}  // namespace monkey
