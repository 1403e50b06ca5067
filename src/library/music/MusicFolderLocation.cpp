/*
 * Finds the user's Music folder from the user-dirs file in the configuration folder, falling back
 * to "Music" under home. The file's text is split into lines, each line is parsed strictly as a
 * quoted assignment, and the last valid one wins. Paths are normalised as text only, so the folder
 * returned need not exist.
 */
#include "library/music/MusicFolderLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace MusicFolderLocation {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One line's value for `key`; nothing when the line is not a valid assignment of it.
std::optional<fs::path> valueOfLine(std::string_view line, std::string_view key,
                                    const fs::path& home) {
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  // A longer name that starts with the key passes here but fails at the '=' test below.
  if (line.compare(i, key.size(), key) != 0) return std::nullopt;
  i += key.size();
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  ++i;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i >= line.size() || line[i] != '"') return std::nullopt;
  ++i;
  bool relativeToHome = false;
  constexpr std::string_view kHome = "$HOME";
  if (line.compare(i, kHome.size(), kHome) == 0) {
    i += kHome.size();
    // The slash is skipped so that the rest is relative: with home /home/u, "$HOME/Music" leaves
    // "Music" and gives /home/u/Music. An absolute right-hand side would replace home in home /
    // value.
    if (i < line.size() && line[i] == '/') {
      ++i;
    } else if (i >= line.size() || line[i] != '"') {
      return std::nullopt;  // "$HOMEX..." is no home path
    }
    relativeToHome = true;
  } else if (i >= line.size() || line[i] != '/') {
    return std::nullopt;  // only absolute or home-relative paths are allowed
  }
  std::string value;
  bool closed = false;
  for (; i < line.size(); ++i) {
    if (line[i] == '"') {
      closed = true;
      break;
    }
    // A backslash makes the next character literal, so \" doesn't close the value: "/a\"b" gives
    // /a"b.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
  }
  if (!closed || value.find('\0') != std::string::npos) return std::nullopt;
  if (!relativeToHome) return fs::path(value).lexically_normal();
  if (home.empty()) return std::nullopt;
  return (value.empty() ? home : home / value).lexically_normal();
}

fs::path homeFolder() {
  // A HOME that is unset or not absolute is passed over for the password database entry.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
    return entry->pw_dir;
  return {};
}

// Makes paths comparable: "/home/u/." normalises to "/home/u/" and must equal "/home/u". The root
// "/" is kept.
std::string withoutTrailingSlash(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<fs::path> folderFromUserDirs(std::string_view text, std::string_view key,
                                           const fs::path& home) {
  // An empty key would match at the start of any line.
  if (key.empty()) return std::nullopt;
  std::optional<fs::path> found;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // An invalid later line leaves the earlier value in place.
    if (auto value = valueOfLine(text.substr(start, end - start), key, home)) found = std::move(value);
    start = end + 1;
  }
  return found;
}

std::optional<fs::path> musicFolder() {
  const fs::path home = homeFolder();
  if (home.empty()) return std::nullopt;
  fs::path config = home / ".config";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
  std::ifstream in(config / kUserDirsFileName, std::ios::binary);
  if (in) {
    std::string text;
    text.resize(kMaxUserDirsBytes);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts the buffer to the bytes read; anything past kMaxUserDirsBytes is ignored.
    text.resize(static_cast<size_t>(in.gcount()));
    // A setting that names home itself is not accepted, so the whole home folder isn't indexed as
    // music.
    if (auto folder = folderFromUserDirs(text, kMusicDirKey, home);
        folder && withoutTrailingSlash(*folder) != withoutTrailingSlash(home))
      return folder;
  }
  return home / "Music";
}

}  // namespace MusicFolderLocation
