// A playlist as an M3U text file in the Documents folder. Written as UTF-8 without byte-order
// mark, every line ended by one line feed: "#PLAYLIST:" and the playlist's name, then one line
// per member, its path relative to Documents, not percent-escaped. No tag lines are written.
//
// A member line names the song stored at "/" + the line, compared as bytes (file names need
// not be UTF-8). Lines beginning with "#" other than the name line are member lines too (a
// folder may be called "#1"). A leading byte-order mark and CR LF or lone CR line ends are taken
// off: kept, a file saved on another system would give its playlist a name ending in a CR (or,
// with lone CRs, a name swallowing every line) and no song, and a mark before the name line would
// leave the file without a name, imported as nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

class M3UPlaylist {
 public:
  static constexpr std::string_view kNameLinePrefix = "#PLAYLIST:";
  static constexpr std::string_view kFileExtension = "m3u";
  // Bigger files are not taken as playlists (a playlist of 100,000 songs is about 10 MB).
  static constexpr size_t kMaxFileBytes = 32u << 20;
  // Member lines kept of one file; later ones are counted, not kept, so an import's memory
  // and time stay bounded whatever the file holds (a line is a few hundred bytes at most
  // once it names a song).
  static constexpr size_t kMaxEntries = 200000;
  // The longest file name the usual Linux file systems take.
  static constexpr size_t kMaxFileNameBytes = 255;
  static constexpr std::string_view kErrorDomain = "M3UPlaylist";
  // The name of a file being written starts so (and ends in six random characters): it never
  // ends in "m3u", so an import running meanwhile never takes it for a playlist.
  static constexpr std::string_view kWritingPrefix = ".m3u-writing-";
  enum ErrorCode : long {
    kErrorNotText = 1,
    kErrorTooLarge = 2,
    kErrorNameNotUtf8 = 3,
    kErrorIO = 4,
    kErrorNoName = 5,  // no name line: the file is not taken as a playlist
  };

  struct Entry {
    std::string line;  // as written, without its line end
  };

  // Parses a file's bytes. Fails (with `error`) when the bytes hold a NUL, are larger than
  // kMaxFileBytes, or the name line is not UTF-8.
  static std::optional<M3UPlaylist> parse(std::string_view bytes, platform::Error* error = nullptr);

  // The stored path a member line names in the imported library: "/" + the line, a leading
  // "./" (see lineForStoredPath) taken off.
  static std::string importPathForLine(std::string_view line);

  // The name from the last name line with every "#PLAYLIST:" removed; empty when none.
  const std::string& name() const { return name_; }
  // The member lines in file order (empty lines left out), the first kMaxEntries of them.
  const std::vector<Entry>& entries() const { return entries_; }
  // Member lines past kMaxEntries, left out of entries().
  size_t omittedEntries() const { return omittedEntries_; }

  // For playlists of other programs read against a folder (the Music folder's): "/" + the
  // normalised path inside `documents` that the line names, a path relative to it, an absolute
  // path or a file URL. Nothing for a line that leaves the folder, names the folder itself, or is
  // a malformed or non-local file URL.
  static std::optional<std::string> storedPathForLine(std::string_view line,
                                                      const std::filesystem::path& documents);

  // The member line of a stored member path: an imported song's path ("/<path>") without its
  // slash, "./" put before it where the line would otherwise read as the name line (the playlist
  // would take the member's path for its name and lose the member) or begins with "./" itself;
  // another source's URL text as it is. Nothing when no line can carry
  // it (an LF, CR or NUL in it, or nothing after the slash).
  static std::optional<std::string> lineForStoredPath(std::string_view storedPath);
  // The file's text for a playlist. Members without a line are left out and counted in
  // `omitted`; CR, LF and NUL in the name become spaces.
  static std::string text(std::string_view playlistName, const std::vector<std::string>& storedPaths,
                          size_t* omitted = nullptr);
  // The name as its name line carries it (what parse() gives back).
  static std::string nameAsWritten(std::string_view playlistName);

  // The file name for a playlist: the escaped name (escapeFilePathString, control characters
  // to spaces too), then "-<suffix>" when suffix > 0, then ".m3u", cut on a character boundary
  // to at most kMaxFileNameBytes.
  static std::string fileName(std::string_view playlistName, unsigned suffix = 0);

  // Reads a regular file of at most kMaxFileBytes (never blocks on a FIFO or device).
  static std::optional<std::string> readFile(const std::filesystem::path& path,
                                             platform::Error* error = nullptr);
  // Writes `text` to `path` atomically: a temporary file in the same folder, flushed to disk,
  // then renamed over the target. On failure the target is as it was.
  static bool writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                  platform::Error* error = nullptr);
  // Removes the temporary files writeFileAtomically leaves in `folder` when the program is
  // killed mid-write (called at start, when no write of this program runs). Their number.
  static size_t removeInterruptedWrites(const std::filesystem::path& folder);

 private:
  std::string name_;
  std::vector<Entry> entries_;
  size_t omittedEntries_ = 0;
};
