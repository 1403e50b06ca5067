/*
 * Turns lists of paths into line-based requests and back. Escaping leaves no raw line end inside a
 * path and isSendable refuses empty ones, so two line ends in a row can only be the end of a
 * request; parse relies on this. It keeps no state between calls, so it must be given everything
 * received since the request began, not just the newest piece.
 */
#include "app/startup/HandOverRequest.h"

bool HandOverRequest::isSendable(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

std::string HandOverRequest::escape(std::string_view path) {
  std::string line;
  line.reserve(path.size());
  for (const char c : path) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line;
}

// The check on the path comes after decoding, so it judges the real bytes; an empty line fails it
// too.
std::optional<std::string> HandOverRequest::unescape(std::string_view line) {
  std::string path;
  path.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      path += line[i];
      continue;
    }
    // Steps onto the character after the backslash; a line that ends in a lone backslash has none.
    if (++i == line.size()) return std::nullopt;
    if (line[i] == '\\') {
      path += '\\';
    } else if (line[i] == 'n') {
      path += '\n';
    } else {
      return std::nullopt;
    }
  }
  if (!isSendable(path)) return std::nullopt;
  return path;
}

std::string HandOverRequest::encode(const std::vector<std::string>& files) {
  std::string request;
  for (const std::string& file : files) {
    if (!isSendable(file)) continue;
    request += escape(file);
    request += '\n';
  }
  request += '\n';
  return request;
}

// There is at least one request in the result: with nothing to send it is a single empty line.
std::vector<std::string> HandOverRequest::encodeBatches(const std::vector<std::string>& files) {
  std::vector<std::string> requests(1);
  for (const std::string& file : files) {
    if (!isSendable(file)) continue;
    const std::string line = escape(file);
    // A path that could not fit even in a request of its own is left out with the unsendable.
    if (line.size() + 2 > kMaxBytes) continue;
    // The 2 counts this line's end and the closing empty line, so a batch may fill kMaxBytes
    // exactly. An empty batch is not closed here, as it would read as a request without files.
    if (!requests.back().empty() && requests.back().size() + line.size() + 2 > kMaxBytes) {
      requests.back() += '\n';
      requests.emplace_back();
    }
    requests.back() += line;
    requests.back() += '\n';
  }
  requests.back() += '\n';
  return requests;
}

HandOverRequest::Parsed HandOverRequest::parse(std::string_view received) {
  Parsed parsed;
  size_t end;
  // Tested first, because the search below needs two line ends and would leave this request
  // Incomplete.
  if (received.substr(0, 1) == "\n") {
    end = 0;  // no files
  } else {
    end = received.find("\n\n");
    if (end == std::string_view::npos) {
      parsed.status = received.size() > kMaxBytes ? Status::Invalid : Status::Incomplete;
      return parsed;
    }
    ++end;  // the last path's own line end
  }
  // A request that arrives whole skips the size test above, so its length is tested here. For
  // "/a\n/b\n\n" end is 6, and the body keeps both paths with their line ends.
  if (end > kMaxBytes) {
    parsed.status = Status::Invalid;
    return parsed;
  }
  const std::string_view body = received.substr(0, end);
  for (size_t start = 0; start < body.size();) {
    size_t stop = body.find('\n', start);
    if (stop == std::string_view::npos) stop = body.size();
    if (std::optional<std::string> path = unescape(body.substr(start, stop - start))) parsed.files.push_back(std::move(*path));
    start = stop + 1;
  }
  parsed.status = Status::Complete;
  return parsed;
}
