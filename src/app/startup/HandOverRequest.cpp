#include "app/startup/HandOverRequest.h"

bool HandOverRequest::isSendable(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\n') == std::string_view::npos &&
         path.find('\0') == std::string_view::npos;
}

std::string HandOverRequest::encode(const std::vector<std::string>& files) {
  std::string request;
  for (const std::string& file : files) {
    if (!isSendable(file)) continue;
    request += file;
    request += '\n';
  }
  request += '\n';
  return request;
}

std::vector<std::string> HandOverRequest::encodeBatches(const std::vector<std::string>& files) {
  std::vector<std::string> requests(1);
  for (const std::string& file : files) {
    // A path that could not fit even in a request of its own is left out with the unsendable.
    if (!isSendable(file) || file.size() + 2 > kMaxBytes) continue;
    if (!requests.back().empty() && requests.back().size() + file.size() + 2 > kMaxBytes) {
      requests.back() += '\n';
      requests.emplace_back();
    }
    requests.back() += file;
    requests.back() += '\n';
  }
  requests.back() += '\n';
  return requests;
}

HandOverRequest::Parsed HandOverRequest::parse(std::string_view received) {
  Parsed parsed;
  size_t end;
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
  if (end > kMaxBytes) {
    parsed.status = Status::Invalid;
    return parsed;
  }
  const std::string_view body = received.substr(0, end);
  for (size_t start = 0; start < body.size();) {
    size_t stop = body.find('\n', start);
    if (stop == std::string_view::npos) stop = body.size();
    const std::string_view line = body.substr(start, stop - start);
    if (isSendable(line)) parsed.files.emplace_back(line);
    start = stop + 1;
  }
  parsed.status = Status::Complete;
  return parsed;
}
