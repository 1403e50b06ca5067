// An absolute URL as RFC 3986 defines it: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
// It carries file URLs, web URLs and the app's own schemes ("storage:", "wireless:", ...) alike.
// The string is kept as written; the path is handed out percent-decoded, the query as written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class Url {
 public:
  Url() = default;  // invalid

  // Parses an absolute URL; gives an invalid Url when `absolute` has no scheme, holds spaces or
  // control characters, a bad percent escape or a bad port.
  static Url parse(std::string_view absolute);
  // A "file://" URL for a path; a relative path is taken against the working folder.
  static Url fileUrl(const std::filesystem::path& path);

  bool isValid() const { return valid_; }
  bool isFileUrl() const;

  const std::string& string() const { return string_; }
  std::string scheme() const;  // as written, not lower-cased
  std::string host() const;    // percent-decoded; empty when absent
  int port() const { return port_; }  // -1 when absent
  std::string path() const;    // percent-decoded
  std::string query() const;   // as written (still percent-encoded); empty when absent
  std::string fragment() const;
  // The path's last component ("b" for "/a/b/"), "/" for the root, empty for an empty path.
  std::string lastPathComponent() const;
  // The last component's text after its last dot; empty when there is none or the name starts with it.
  std::string pathExtension() const;
  // The local path of a file URL; empty for other URLs.
  std::filesystem::path filePath() const;

  friend bool operator==(const Url& a, const Url& b) { return a.string_ == b.string_; }
  friend bool operator<(const Url& a, const Url& b) { return a.string_ < b.string_; }

 private:
  struct Range {
    size_t begin = 0;
    size_t size = 0;
    bool present = false;
  };
  std::string_view part(Range r) const { return std::string_view(string_).substr(r.begin, r.size); }

  std::string string_;
  bool valid_ = false;
  Range scheme_, host_, path_, query_, fragment_;
  int port_ = -1;
};

// Percent-encodes every byte except the unreserved characters (A-Z a-z 0-9 - . _ ~) and `extraAllowed`.
std::string percentEncode(std::string_view text, std::string_view extraAllowed = "/");
// Decodes "%XX" escapes; a '%' that does not start a valid escape stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace platform
