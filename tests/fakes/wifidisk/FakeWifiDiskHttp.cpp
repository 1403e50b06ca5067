/*
 * Serves files below a root folder over HTTP from a background thread, so a test can play the
 * client in the same process. The constructor binds, starts the thread and waits until the server
 * runs; the destructor stops it and joins. Each GET goes through one handler, which logs the
 * request, maps the path to a file, works out the byte span and leaves a callback that streams it.
 * The request log is shared between the server's threads and the test, so a mutex guards it.
 */
#include "fakes/wifidisk/FakeWifiDiskHttp.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t kChunkBytes = 65536;

// One range of a Range header ("bytes=a-b", "bytes=a-" or "bytes=-n") against a size: the first
// byte and the count, a last position past the end cut to it. Nothing for a header that is not
// one range; first == size for a range that lies wholly past the end.
std::optional<std::pair<uint64_t, uint64_t>> parseRange(const std::string& header, uint64_t size) {
  if (header.rfind("bytes=", 0) != 0) return std::nullopt;
  const std::string spec = header.substr(6);
  const size_t dash = spec.find('-');
  if (dash == std::string::npos || spec.find(',') != std::string::npos) return std::nullopt;
  const auto number = [](const std::string& text) -> std::optional<uint64_t> {
    // Eighteen digits always fit in 64 bits, so stoull cannot throw out_of_range.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
      return std::nullopt;
    return std::stoull(text);
  };
  const auto head = number(spec.substr(0, dash)), tail = number(spec.substr(dash + 1));
  if (!head) {  // the last n bytes
    if (!tail || *tail == 0) return std::nullopt;
    // With size 1000, "-300" gives (700, 300) and "-5000" gives (0, 1000).
    const uint64_t count = std::min(*tail, size);
    return std::make_pair(size - count, count);
  }
  if (*head >= size) return std::make_pair(size, uint64_t(0));
  // A missing tail is fine only when nothing follows the dash: "5-" runs to the end, while "5-x"
  // and "5-2" are refused.
  if (dash + 1 < spec.size() && (!tail || *tail < *head)) return std::nullopt;
  // size - 1 cannot wrap, as *head < size holds here. With size 1000, "900-2000" gives last 999
  // and count 100.
  const uint64_t last = tail ? std::min(*tail, size - 1) : size - 1;
  return std::make_pair(*head, last - *head + 1);
}

}  // namespace

FakeWifiDiskHttp::FakeWifiDiskHttp(const std::string& address, uint16_t port, std::function<std::string()> root)
    : root_(std::move(root)), server_(std::make_unique<httplib::Server>()) {
  server_->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  });
  // Binding on the caller's thread makes port() valid on return and lets a failure reach the
  // caller as an exception.
  const int bound = port == 0 ? server_->bind_to_any_port(address) : (server_->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("fake device: cannot bind http " + address + ":" + std::to_string(port));
  port_ = uint16_t(bound);
  // Shared because the thread writes the flag when listening ends, long after this constructor's
  // locals are gone. It also ends the wait below if listening fails at once.
  auto listening = std::make_shared<std::atomic<bool>>(true);
  thread_ = std::thread([this, listening] {
    server_->listen_after_bind();
    *listening = false;
  });
  // stop() only reaches a server that has started listening.
  while (*listening && !server_->is_running()) std::this_thread::yield();
}

FakeWifiDiskHttp::~FakeWifiDiskHttp() {
  // listen_after_bind() returns only once stopped, so stop comes before join, and join before the
  // members the thread uses are destroyed.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<FakeWifiDiskHttp::Request> FakeWifiDiskHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeWifiDiskHttp::handle(const httplib::Request& request, httplib::Response& response) {
  namespace fs = std::filesystem;
  {
    // Logged before any check, so requests answered 404 or 416 appear too; the lock is released
    // before the file work.
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.path, request.get_header_value("Range")});
  }
  const std::string root = root_();
  const fs::path device(request.path);
  bool inside = !root.empty() && device.is_absolute();
  // Compared by whole component: "/SD/../x" is refused, "/SD/a..b" is not.
  for (const auto& part : device) inside = inside && part != "..";
  std::error_code error;
  // relative_path() drops the leading slash; appending an absolute path would replace the root.
  const fs::path file = fs::path(root) / device.relative_path();
  if (!inside || !fs::is_regular_file(file, error)) {
    response.status = 404;
    return;
  }
  const uint64_t size = fs::file_size(file, error);
  // Ranges are answered here: the library's own answer to a last position past the end
  // names that position in Content-Range and promises a byte too many.
  const_cast<httplib::Request&>(request).ranges.clear();
  uint64_t first = 0, count = size;
  const std::string range = request.get_header_value("Range");
  if (const auto asked = range.empty() ? std::nullopt : parseRange(range, size)) {
    // Also taken for a suffix range of an empty file. Past this point count is at least 1, so
    // first + count - 1 cannot wrap.
    if (asked->first >= size) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    std::tie(first, count) = *asked;
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) +
                                             "/" + std::to_string(size));
  }
  response.set_header("Accept-Ranges", "bytes");
  // Shared with the provider, which runs after this method has returned.
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  response.set_content_provider(size_t(count), "application/octet-stream",
                                [in, first](size_t offset, size_t length, httplib::DataSink& sink) {
                                  // Sending less than length is allowed: the server calls again
                                  // with offset advanced.
                                  std::vector<char> buffer(std::min(length, kChunkBytes));
                                  // A read cut short by the end of the file leaves error bits that
                                  // would make later reads fail.
                                  in->clear();
                                  // offset counts from the start of the body, not of the file.
                                  in->seekg(std::streamoff(first + offset));
                                  in->read(buffer.data(), std::streamsize(buffer.size()));
                                  const std::streamsize got = in->gcount();
                                  // False aborts the transfer, for instance when the file has
                                  // shrunk and nothing could be read.
                                  return got > 0 && sink.write(buffer.data(), size_t(got));
                                });
}
