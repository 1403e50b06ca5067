// What a later start of the player sends the running one: the absolute paths of its files, one
// per line, ended by an empty line (a request of only the empty line asks for the window
// alone). A name may hold a line end, so a line end in a path travels as "\n" and a backslash as
// "\\". The running player reads it from a local socket, so it is outside input: lines that are
// no absolute path, hold a NUL or an escape it does not know are left out, and a request that
// grows past kMaxBytes without ending is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HandOverRequest {
 public:
  static constexpr size_t kMaxBytes = 4 * 1024 * 1024;

  // Paths that cannot travel (relative, or holding a NUL) are left out.
  static std::string encode(const std::vector<std::string>& files);

  enum class Status { Incomplete, Complete, Invalid };
  struct Parsed {
    Status status = Status::Incomplete;
    std::vector<std::string> files;
  };
  // The same as one or more requests, each no longer than kMaxBytes.
  static std::vector<std::string> encodeBatches(const std::vector<std::string>& files);

  // Reads what has arrived so far.
  static Parsed parse(std::string_view received);

  // Whether a path may travel in a request.
  static bool isSendable(std::string_view path);

  // A path as one line of a request (without its line end), and back; none for a line that
  // is no escaped path.
  static std::string escape(std::string_view path);
  static std::optional<std::string> unescape(std::string_view line);
};
