/*
 * Answers GET requests on a loopback port from named sources and spoils the answers as the current
 * faults ask. A listening thread started by the constructor runs the library's server, which
 * passes each GET to handle(). That picks the source, status and byte range, then leaves a
 * callback from which the library pulls the body piece by piece after handle() has returned. One
 * mutex guards the sources, faults, records and gate state shared by test and server threads, and
 * one condition variable carries both "a body is held" and "the gate is open".
 */
#include "fakes/FakeHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>

// An empty path means the body comes from bytes; otherwise bytes stays empty and the file is
// opened anew for each piece.
struct FakeHttpServer::Source {
  std::vector<uint8_t> bytes;
  std::filesystem::path path;  // read on demand when set
  uint64_t size = 0;

  // From the file.
  void read(uint64_t offset, uint64_t length, std::vector<char>& out) const {
    out.resize(size_t(length));
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    in.read(out.data(), std::streamsize(length));
    // Shrinks to what was really read, so a file that is missing or has become shorter gives fewer
    // bytes or none, and the caller closes the connection on none.
    out.resize(size_t(in.gcount()));
  }
};

namespace {

constexpr uint64_t kChunkBytes = 65536;

// "bytes=a-b" or "bytes=a-" against a size: the first byte and the count; false when the
// header is not one such range.
bool parseRange(const std::string& header, uint64_t size, uint64_t& first, uint64_t& count) {
  if (header.rfind("bytes=", 0) != 0) return false;
  const std::string spec = header.substr(6);
  const size_t dash = spec.find('-');
  // A dash in front, as in "bytes=-5", is refused too, so suffix ranges end in a 416.
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) return false;
  first = std::stoull(spec.substr(0, dash));
  // For size 100, "bytes=10-" gives last 99 and count 90, and "bytes=90-500" is cut to 90-99,
  // count 10. With size 0, size - 1 wraps round, which the next line's size check catches before
  // the value is used.
  uint64_t last = dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : size - 1;
  if (size == 0 || first >= size || last < first) return false;
  last = std::min(last, size - 1);
  count = last - first + 1;
  return true;
}

}  // namespace

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<httplib::Server>()) {
  // One request per connection; slow readers (a client holding its transfer back) are
  // waited for.
  server_->set_keep_alive_max_count(1);
  server_->set_write_timeout(120, 0);
  // The capture drops the leading slash, so names match the keys given to serve() and serveFile().
  server_->Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request.matches[1], &request, &response);
  });
  // Binding happens here and not in the thread, so port_ is settled before url() can be called.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeHttpServer: cannot bind 127.0.0.1");
  // Turns false when listening ends, so the wait below cannot spin for ever if listening fails at
  // once. It is shared because the thread writes it long after the constructor has returned.
  auto listening = std::make_shared<std::atomic<bool>>(true);
  thread_ = std::thread([this, listening] {
    server_->listen_after_bind();
    *listening = false;
  });
  // stop() only reaches a server that has started listening.
  while (*listening && !server_->is_running()) std::this_thread::yield();
}

FakeHttpServer::~FakeHttpServer() {
  {
    // The gate must open before the join: a body still held would keep its worker, and so the
    // listening thread, from finishing. stopping_ makes the released body end instead of being
    // sent on.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    gateOpen_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeHttpServer::serve(const std::string& name, std::vector<uint8_t> bytes) {
  auto source = std::make_shared<Source>();
  source->size = bytes.size();
  source->bytes = std::move(bytes);
  std::lock_guard lock(mutex_);
  sources_[name] = std::move(source);
}

void FakeHttpServer::serveFile(const std::string& name, const std::filesystem::path& path) {
  auto source = std::make_shared<Source>();
  source->path = path;
  // The size is fixed now and throws if the file does not exist; ranges and lengths are computed
  // from it later.
  source->size = std::filesystem::file_size(path);
  std::lock_guard lock(mutex_);
  sources_[name] = std::move(source);
}

void FakeHttpServer::setFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

std::string FakeHttpServer::url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::string FakeHttpServer::redirectUrl(const std::string& name) const { return url("redirect/" + name); }

std::string FakeHttpServer::redirectLoopUrl(const std::string& name) const { return url("loop/" + name); }

std::vector<FakeHttpServer::RequestRecord> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

uint64_t FakeHttpServer::bytesSent() const {
  std::lock_guard lock(mutex_);
  return bytesSent_;
}

bool FakeHttpServer::waitUntilStalled(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return holding_ > 0; });
}

void FakeHttpServer::openGate() {
  {
    std::lock_guard lock(mutex_);
    gateOpen_ = true;
  }
  changed_.notify_all();
}

bool FakeHttpServer::holdAtStall(uint64_t offset, bool onceAtEachOffset) {
  std::unique_lock lock(mutex_);
  // An open gate never closes again, so after openGate() no request is held. The quota is read
  // from the current faults_, not from the copy the request took.
  if (gateOpen_ || stalledRequests_ >= faults_.stallRequests) return !stopping_;
  // Tested after the quota, so an offset is noted only when a body is really held there; a
  // repeated request then passes it.
  if (onceAtEachOffset && !heldOffsets_.insert(offset).second) return !stopping_;
  ++stalledRequests_;
  ++holding_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return gateOpen_; });
  --holding_;
  return !stopping_;
}

void FakeHttpServer::handle(const std::string& name, const void* requestPointer, void* responsePointer) {
  const auto& request = *static_cast<const httplib::Request*>(requestPointer);
  auto& response = *static_cast<httplib::Response*>(responsePointer);
  // Ranges are answered here, not by the library, so that every fault stays in our hands.
  const_cast<httplib::Request&>(request).ranges.clear();
  const std::string range = request.get_header_value("Range");
  Faults faults;
  std::shared_ptr<Source> source;
  std::string target = name;
  {
    std::lock_guard lock(mutex_);
    // Copied with the source pointer under one lock: a body in progress keeps its faults and its
    // bytes even if the test replaces them meanwhile.
    faults = faults_;
    if (target.rfind("redirect/", 0) == 0) {
      target = target.substr(9);
    } else if (target.rfind("loop/", 0) != 0) {
      auto it = sources_.find(target);
      if (it != sources_.end()) source = it->second;
    }
  }
  auto record = [&](int status) {
    std::lock_guard lock(mutex_);
    requests_.push_back({"/" + name, range, status});
  };
  // Redirects come before the status fault, which therefore strikes at the redirect's target.
  if (name.rfind("redirect/", 0) == 0) {
    response.set_redirect("/" + target, 302);
    record(302);
    return;
  }
  if (name.rfind("loop/", 0) == 0) {
    response.set_redirect("/" + name, 302);
    record(302);
    return;
  }
  if (faults.status != 0 || !source) {
    const int status = faults.status != 0 ? faults.status : 404;
    response.status = status;
    response.set_content("no file here\n", "text/plain");
    record(status);
    return;
  }
  uint64_t first = 0, count = source->size;
  int status = 200;
  if (!range.empty() && !faults.ignoreRange && !faults.noLength) {
    if (!parseRange(range, source->size, first, count)) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(source->size));
      record(416);
      return;
    }
    status = 206;
    // The whole range moves: 0-99 of 1000 bytes with a shift of 10 becomes 10-109. A shift that
    // would pass the end is not applied.
    if (faults.rangeShift > 0 && first + faults.rangeShift < source->size) {
      first += faults.rangeShift;
      count = std::min(count, source->size - first);
    }
    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) +
                                             "/" + std::to_string(source->size));
  }
  response.status = status;
  // Recorded before the body goes out, so requests() also shows transfers that are still held or
  // later dropped.
  record(status);
  // With count 100, an error of 20 advertises 120 and sends 100 before closing; an error of -30
  // advertises and sends 70.
  const uint64_t advertised = uint64_t(std::max<int64_t>(0, int64_t(count) + faults.lengthError));
  const uint64_t real = faults.noLength ? count : std::min(count, advertised);
  // The next piece of the body from `offset` on: false when the connection is to close.
  auto piece = [this, source, first, real, faults](size_t offset, httplib::DataSink& sink) {
    const uint64_t at = first + offset;
    // Both callers check offset < real first, so the subtraction cannot wrap.
    uint64_t chunk = std::min<uint64_t>(real - offset, faults.trickleBytes ? faults.trickleBytes : kChunkBytes);
    uint64_t stall = faults.stallAt;
    if (faults.stallEvery && stall != kNever && at > stall) {
      // Rounds up to the next stall point at or after at: with stallAt 1000 and stallEvery 500,
      // 1200 gives 1500, and 1500 stays 1500.
      stall += (at - stall + faults.stallEvery - 1) / faults.stallEvery * faults.stallEvery;
    }
    // Cuts the piece to end exactly at a stall or drop offset, so the next call starts there and
    // the equality tests below can fire. A range that starts beyond dropAt is never dropped.
    for (uint64_t limit : {stall, faults.dropAt})
      if (limit > at && limit < at + chunk) chunk = limit - at;
    if (at == faults.dropAt) return false;
    if (at == stall && !holdAtStall(at, faults.stallEvery > 0)) return false;
    // Bytes in memory go out from where they are.
    std::vector<char> read;
    const char* data = nullptr;
    if (source->path.empty()) {
      data = reinterpret_cast<const char*>(source->bytes.data()) + at;
    } else {
      source->read(at, chunk, read);
      data = read.data();
      chunk = read.size();
    }
    if (chunk == 0 || !sink.write(data, size_t(chunk))) return false;
    {
      std::lock_guard lock(mutex_);
      bytesSent_ += chunk;
      // Checked after each piece, so a long body does not hold up the destructor.
      if (stopping_) return false;
    }
    // The slow peer being played: the pause is part of the fault, not a wait for anything.
    if (faults.trickleBytes && faults.tricklePause.count() > 0) std::this_thread::sleep_for(faults.tricklePause);
    return true;
  };
  if (faults.noLength) {
    response.set_chunked_content_provider("application/octet-stream",
                                          [piece, real](size_t offset, httplib::DataSink& sink) {
                                            if (offset >= real) {
                                              sink.done();
                                              return true;
                                            }
                                            return piece(offset, sink);
                                          });
    return;
  }
  response.set_content_provider(size_t(advertised), "application/octet-stream",
                                [piece, real](size_t offset, size_t, httplib::DataSink& sink) {
                                  // Called again while it returns true and the advertised length is not reached.
                                  if (offset >= real) return false;  // promised more than there is: the connection closes
                                  return piece(offset, sink);
                                });
}
