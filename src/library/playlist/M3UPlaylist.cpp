#include "library/playlist/M3UPlaylist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "library/util/OVUtilityString.h"
#include "platform/RegularFile.h"
#include "platform/Url.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      n = 1;
      cp = c;
    } else if ((c >> 5) == 0x6) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The segments of a slash-separated path with "", "." and "<name>/.." taken out; nothing when
// ".." would climb above the start.
std::optional<std::vector<std::string_view>> normalisedSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  return segments;
}

std::string joined(const std::vector<std::string_view>& segments, size_t from) {
  std::string path;
  for (size_t i = from; i < segments.size(); ++i) {
    path += '/';
    path += segments[i];
  }
  return path;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Writes all of `text`, retrying short writes and interruptions.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool fail(platform::Error* error, long code, std::string description) {
  return platform::setError(error, std::string(M3UPlaylist::kErrorDomain), code,
                            std::move(description));
}

}  // namespace

std::optional<M3UPlaylist> M3UPlaylist::parse(std::string_view bytes, platform::Error* error) {
  if (bytes.size() > kMaxFileBytes) {
    fail(error, kErrorTooLarge, "the playlist file is too large");
    return std::nullopt;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    fail(error, kErrorNotText, "the playlist file is not text (it holds a NUL byte)");
    return std::nullopt;
  }
  // Left on, a byte-order mark would hide the name line: the file would import as nothing.
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    bytes.remove_prefix(kByteOrderMark.size());

  M3UPlaylist playlist;
  size_t start = 0;
  while (start < bytes.size()) {
    // Lines end in LF, CR LF (other systems) or a lone CR (old Mac programs). Split at LF alone,
    // such a file would name its playlist with a trailing CR (or every line) and match no song.
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (end < bytes.size() && bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
    if (line.empty()) continue;
    if (line.substr(0, kNameLinePrefix.size()) == kNameLinePrefix) {
      std::string name(line);
      OVUtility::replaceAll(name, kNameLinePrefix, "");
      if (!isUtf8(name)) {
        fail(error, kErrorNameNotUtf8, "the playlist name is not UTF-8 text");
        return std::nullopt;
      }
      playlist.name_ = std::move(name);
      continue;
    }
    if (playlist.entries_.size() >= kMaxEntries) {
      ++playlist.omittedEntries_;
      continue;
    }
    playlist.entries_.push_back({std::string(line)});
  }
  return playlist;
}

std::string M3UPlaylist::importPathForLine(std::string_view line) {
  if (line.substr(0, 2) == "./") line.remove_prefix(2);
  return "/" + std::string(line);
}

std::optional<std::string> M3UPlaylist::storedPathForLine(std::string_view line,
                                                          const std::filesystem::path& documents) {
  std::string path;
  if (startsWithIgnoringCase(line, "file:")) {
    const platform::Url url = platform::Url::parse(line);
    const std::string host = url.host();
    if (!url.isFileUrl() || !(host.empty() || host == "localhost")) return std::nullopt;
    path = url.path();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
      return std::nullopt;
  } else {
    path = line;
  }
  const auto segments = normalisedSegments(path);
  if (!segments || segments->empty()) return std::nullopt;
  if (path.front() != '/') return joined(*segments, 0);

  const std::string documentsText = documents.lexically_normal().string();
  const auto documentsSegments = normalisedSegments(documentsText);
  if (!documentsSegments || segments->size() <= documentsSegments->size()) return std::nullopt;
  for (size_t i = 0; i < documentsSegments->size(); ++i)
    if ((*segments)[i] != (*documentsSegments)[i]) return std::nullopt;
  return joined(*segments, documentsSegments->size());
}

std::string M3UPlaylist::nameAsWritten(std::string_view playlistName) {
  std::string name(playlistName);
  for (char& ch : name)
    if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
  return name;
}

std::string M3UPlaylist::text(std::string_view playlistName,
                              const std::vector<std::string>& storedPaths, size_t* omitted) {
  std::string out;
  out += kNameLinePrefix;
  out += nameAsWritten(playlistName);
  out += '\n';
  size_t left = 0;
  for (const std::string& stored : storedPaths) {
    if (const auto line = lineForStoredPath(stored)) {
      out += *line;
      out += '\n';
    } else {
      ++left;
    }
  }
  if (omitted) *omitted = left;
  return out;
}

std::optional<std::string> M3UPlaylist::lineForStoredPath(std::string_view storedPath) {
  // A line end (a lone CR is one too) or NUL cannot be written inside a line.
  if (storedPath.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return std::nullopt;
  if (storedPath.empty() || storedPath.front() != '/') {
    // Another source's URL text, written as it is; it names no song when read back.
    if (storedPath.empty() || storedPath.substr(0, kNameLinePrefix.size()) == kNameLinePrefix)
      return std::nullopt;
    return std::string(storedPath);
  }
  // An imported song: its path relative to Documents.
  std::string_view line = storedPath.substr(1);
  if (line.empty()) return std::nullopt;
  // Written plain, a member whose path starts like the name line would rename the playlist on
  // import and be lost; behind "./" (which the reader takes off) it reads back as itself.
  if (line.substr(0, kNameLinePrefix.size()) == kNameLinePrefix || line.substr(0, 2) == "./")
    return "./" + std::string(line);
  return std::string(line);
}

std::string M3UPlaylist::fileName(std::string_view playlistName, unsigned suffix) {
  std::string base = OVUtility::escapeFilePathString(playlistName);
  for (char& ch : base)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  std::string tail = suffix > 0 ? "-" + std::to_string(suffix) : std::string();
#pragma GCC diagnostic pop
  tail += '.';
  tail += kFileExtension;
  if (base.size() + tail.size() > kMaxFileNameBytes) {
    size_t cut = kMaxFileNameBytes - tail.size();
    // Back up to the start of a character so no UTF-8 sequence is split.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return base + tail;
}

std::optional<std::string> M3UPlaylist::readFile(const std::filesystem::path& path,
                                                 platform::Error* error) {
  const platform::RegularFileRead read = platform::readRegularFile(path, kMaxFileBytes);
  switch (read.outcome) {
    case platform::RegularFileRead::Outcome::Read: break;
    case platform::RegularFileRead::Outcome::TooLarge:
      fail(error, kErrorTooLarge, path.string() + " is too large for a playlist");
      return std::nullopt;
    case platform::RegularFileRead::Outcome::CannotOpen:
      fail(error, kErrorIO, "cannot open " + path.string() + ": " + std::strerror(read.errorNumber));
      return std::nullopt;
    case platform::RegularFileRead::Outcome::CannotRead:
      fail(error, kErrorIO, "cannot read " + path.string() + ": " + std::strerror(read.errorNumber));
      return std::nullopt;
    case platform::RegularFileRead::Outcome::NotRegular:
      fail(error, kErrorIO, path.string() + " is not a regular file");
      return std::nullopt;
  }
  return std::string(read.bytes.begin(), read.bytes.end());
}

size_t M3UPlaylist::removeInterruptedWrites(const std::filesystem::path& folder) {
  constexpr size_t kUniqueChars = 6;  // mkostemp's XXXXXX
  size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != kWritingPrefix.size() + kUniqueChars || name.rfind(kWritingPrefix, 0) != 0) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

bool M3UPlaylist::writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                      platform::Error* error) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // Not ending in "m3u", so an import running meanwhile never takes it for a playlist.
  std::string temporary = (folder / (std::string(kWritingPrefix) + "XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return fail(error, kErrorIO,
                "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
  bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  const int savedErrno = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    return true;
  }
  const int reason = ok ? errno : savedErrno;
  ::unlink(temporary.c_str());
  return fail(error, kErrorIO, "cannot write " + path.string() + ": " + std::strerror(reason));
}
