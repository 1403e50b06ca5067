// External-storage files through the server: read lazily through the "storage" byte streams,
// and a failed open or read closes the connection instead of leaving it waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>
#include <mutex>

#include "engine/io/OvByteStream.h"
#include "platform/Url.h"
#include "playback/server/AVTransportHTTPConnection.h"
#include "playback/server/HTTPServerManager.h"
#include "support/TestSupport.h"
#include "CurlFetch.h"

namespace fs = std::filesystem;

namespace {

// "storage:///<name>" files of a folder, with opens and reads that fail on request.
class ScriptedStorage final : public OvByteStreamScheme {
 public:
  explicit ScriptedStorage(fs::path root) : root_(std::move(root)) {}

  // Set by the test while the server's threads open and read.
  std::atomic<int> opensAllowed{1 << 30};            // opens after this many fail
  std::atomic<uint64_t> readsFailFrom{~uint64_t{0}};  // reads at or past this position return nothing

  // From now on reads wait at a gate until released; the test learns when one waits.
  void holdReads() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void releaseReads() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    closed_.notify_all();
  }
  bool waitUntilReadHeld() {
    std::unique_lock lock(mutex_);
    return closed_.wait_for(lock, std::chrono::seconds(30), [&] { return heldReads_ > 0; });
  }

  OvFileRef open(const platform::Url& url, int32_t mode) override {
    std::lock_guard lock(mutex_);
    if (mode != 0 || opens_ >= opensAllowed) return nullptr;
    fs::path path = root_ / fs::path(url.path()).relative_path();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    ++opens_;
    ++openHandles_;
    return std::make_shared<Handle>(*this, file, fs::file_size(path));
  }

  int opens() {
    std::lock_guard lock(mutex_);
    return opens_;
  }
  // Waits (at most a failure detector's limit) until every handle is closed.
  bool waitUntilAllClosed() {
    std::unique_lock lock(mutex_);
    return closed_.wait_for(lock, std::chrono::seconds(30), [&] { return openHandles_ == 0; });
  }

 private:
  class Handle final : public OvByteStream {
   public:
    Handle(ScriptedStorage& owner, std::FILE* file, uint64_t size) : owner_(owner), file_(file), size_(size) {}
    ~Handle() override { close(); }
    void close() override {
      if (!file_) return;
      std::fclose(file_);
      file_ = nullptr;
      std::lock_guard lock(owner_.mutex_);
      --owner_.openHandles_;
      owner_.closed_.notify_all();
    }
    uint64_t read(uint64_t count, void* buffer) override {
      {
        std::unique_lock lock(owner_.mutex_);
        if (owner_.holding_) {
          ++owner_.heldReads_;
          owner_.closed_.notify_all();
          owner_.closed_.wait(lock, [&] { return !owner_.holding_; });
          --owner_.heldReads_;
        }
      }
      const uint64_t failFrom = owner_.readsFailFrom.load();
      if (!file_ || position_ >= failFrom) return 0;
      count = std::min(count, failFrom - position_);
      size_t got = std::fread(buffer, 1, count, file_);
      position_ += got;
      return got;
    }
    uint64_t write(uint64_t, const void*) override { return 0; }
    uint64_t tell() override { return position_; }
    uint64_t seek(int64_t offset, int32_t origin) override {
      if (origin != 0 || offset < 0 || std::fseek(file_, long(offset), SEEK_SET) != 0) return kOvFileFailed;
      position_ = uint64_t(offset);
      return 0;
    }
    uint64_t fileSize() override { return size_; }

   private:
    ScriptedStorage& owner_;
    std::FILE* file_;
    uint64_t size_;
    uint64_t position_ = 0;
  };

  fs::path root_;
  std::mutex mutex_;
  std::condition_variable closed_;
  int opens_ = 0;
  int openHandles_ = 0;
  bool holding_ = false;
  int heldReads_ = 0;
};

using httptest::Fetch;
using httptest::fetch;

struct StorageFixture : ::testing::Test {
  fs::path root = testsupport::makeTempDir("storage");
  std::shared_ptr<ScriptedStorage> storage = std::make_shared<ScriptedStorage>(root);
  HTTPServerManager server;
  std::string content;

  void SetUp() override {
    content.resize(200000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + i / 977);
    fs::create_directories(root / "Music");
    std::ofstream(root / "Music" / "song one.flac", std::ios::binary) << content;
    OvRegisterByteStreamScheme("storage", storage);
    server.setConnectionClass(AVTransportHTTPConnection::connectionClass());
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    server.stop();
    OvRegisterByteStreamScheme("storage", nullptr);
  }
  std::string url() {
    auto url = AVTransportHTTPConnection::URIFromFilePath("storage:///Music/song%20one.flac", server);
    EXPECT_TRUE(url.has_value());
    return url.value_or("");
  }
};

}  // namespace

TEST_F(StorageFixture, ServesTheFileFromAnyOffsetAndClosesItsHandle) {
  std::string address = url();
  EXPECT_TRUE(address.ends_with("/song%20one.flac")) << address;
  struct Case {
    const char* options;
    int code;
    std::string body;
  };
  const Case cases[] = {
      {"", 200, content},
      {"-r 12345-", 206, content.substr(12345)},
      {"-r 100-199", 206, content.substr(100, 100)},
      {"-I", 200, ""},
  };
  for (const Case& c : cases) {
    Fetch got = fetch(address, c.options);
    EXPECT_EQ(got.code, c.code) << c.options;
    EXPECT_EQ(got.curlExit, 0) << c.options;
    EXPECT_TRUE(got.body == c.body) << c.options << ": " << got.body.size() << " bytes";
  }
  EXPECT_TRUE(storage->waitUntilAllClosed());
}

TEST_F(StorageFixture, AFailedOpenOrReadClosesTheConnection) {
  std::string address = url();
  struct Case {
    const char* what;
    int opensAllowed;  // the response's own open at creation counts as one
    uint64_t readsFailFrom;
    const char* options;
    size_t bodyBytes;
  };
  const Case cases[] = {
      {"the lazy open at the first read fails", 1, ~uint64_t{0}, "", 0},
      {"the lazy open at the first offset fails", 1, ~uint64_t{0}, "-r 5000-", 0},
      {"a read fails in the middle", 1 << 30, 70000, "", 70000},
      {"a read fails at once", 1 << 30, 0, "", 0},
  };
  for (const Case& c : cases) {
    storage->opensAllowed = storage->opens() + c.opensAllowed;
    storage->readsFailFrom = c.readsFailFrom;
    Fetch got = fetch(address, c.options);
    // The headers went out; the body ends early and the connection closes (curl: 18).
    EXPECT_EQ(got.curlExit, 18) << c.what;
    EXPECT_EQ(got.body.size(), c.bodyBytes) << c.what;
    EXPECT_TRUE(content.compare(0, got.body.size(), got.body) == 0) << c.what;
    EXPECT_TRUE(storage->waitUntilAllClosed()) << c.what;
  }
  // A file that does not open when the request comes gets "not found".
  storage->opensAllowed = storage->opens();
  EXPECT_EQ(fetch(address).code, 404);
}

TEST_F(StorageFixture, StopClosesATransferInProgress) {
  // A file of several reads: the transfer is cut at the next one after the stop.
  content.assign(3 * HTTPServerManager::kReadChunkBytes + 5, 'x');
  std::ofstream(root / "Music" / "song one.flac", std::ios::binary) << content;
  std::string address = url();
  storage->holdReads();
  auto transfer = std::async(std::launch::async, [address] { return fetch(address); });
  ASSERT_TRUE(storage->waitUntilReadHeld());
  // stop() returns once the transfer's connection has closed, which the held read keeps open.
  auto stopped = std::async(std::launch::async, [this] { server.stop(); });
  // The read is released only once stop() has marked the transfer closing (it stops counting
  // as running in the same step); released earlier, the whole file could go out first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server.isRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(server.isRunning());
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  storage->releaseReads();
  stopped.get();
  Fetch got = transfer.get();
  EXPECT_EQ(got.curlExit, 18);
  EXPECT_LT(got.body.size(), content.size());
  EXPECT_FALSE(server.isRunning());
  EXPECT_TRUE(storage->waitUntilAllClosed());
}
