// Where the user's Music folder is, as the XDG user-directories convention places it: the
// XDG_MUSIC_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config/user-dirs.dirs),
// written as the user-dirs tools write it (XDG_MUSIC_DIR="$HOME/Music" or an absolute path
// in double quotes, with backslash escapes), else ~/Music. A line pointing at the home folder
// itself disables the folder in that convention; the Music folder then falls back to ~/Music
// rather than taking the whole home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace MusicFolderLocation {

inline constexpr std::string_view kMusicDirKey = "XDG_MUSIC_DIR";
inline constexpr std::string_view kUserDirsFileName = "user-dirs.dirs";
// The largest user-dirs file read (the real ones are a few hundred bytes).
inline constexpr size_t kMaxUserDirsBytes = 64 * 1024;

// The folder the text of a user-dirs file gives for `key` ("$HOME/" expanded with `home`);
// nothing when no valid line names it. When the key is given on several lines the last one
// counts, as the convention's own reader has it.
std::optional<std::filesystem::path> folderFromUserDirs(std::string_view text, std::string_view key,
                                                        const std::filesystem::path& home);

// The Music folder of the current environment ($HOME, $XDG_CONFIG_HOME); nothing without a
// home. The folder need not exist.
std::optional<std::filesystem::path> musicFolder();

}  // namespace MusicFolderLocation
