// The storage accessories as the byte-stream API sees them, over a folder of the test: files
// of the folder are "storage:///<path>" (the external storage) and "wireless://<host>/<path>"
// (the Wi-Fi storage, served through the "http" handles as the real one is). It counts opens
// and records every read's size and position, and it can hold reads at a gate until the test
// releases them, to play a stalled device. Registering replaces the schemes' handles for the
// fake's lifetime.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/io/OvByteStream.h"
#include "platform/Url.h"

class FakeStorage {
 public:
  static constexpr const char* kWirelessHost = "192.0.2.7";

  struct Read {
    uint64_t position = 0;
    uint64_t bytes = 0;
  };

  explicit FakeStorage(std::filesystem::path root) : state_(std::make_shared<State>()) {
    state_->root = std::move(root);
    auto scheme = std::make_shared<Scheme>(state_);
    OvRegisterByteStreamScheme("storage", scheme);
    OvRegisterByteStreamScheme("wireless", scheme);
    OvRegisterByteStreamScheme("http", scheme);
  }
  ~FakeStorage() {
    releaseReads();
    OvRegisterByteStreamScheme("storage", nullptr);
    OvRegisterByteStreamScheme("wireless", nullptr);
    OvRegisterByteStreamScheme("http", nullptr);
  }
  FakeStorage(const FakeStorage&) = delete;
  FakeStorage& operator=(const FakeStorage&) = delete;

  static platform::Url storageURL(const std::string& path) { return platform::Url::parse("storage:///" + path); }
  static platform::Url wirelessURL(const std::string& path) {
    return platform::Url::parse(std::string("wireless://") + kWirelessHost + "/" + path);
  }

  int opens() const {
    std::lock_guard lock(state_->mutex);
    return state_->opens;
  }
  int openHandles() const {
    std::lock_guard lock(state_->mutex);
    return state_->openHandles;
  }
  std::vector<Read> reads() const {
    std::lock_guard lock(state_->mutex);
    return state_->reads;
  }

  // From now on every read waits at the gate until releaseReads().
  void holdReads() {
    std::lock_guard lock(state_->mutex);
    state_->holding = true;
  }
  void releaseReads() {
    std::lock_guard lock(state_->mutex);
    state_->holding = false;
    state_->changed.notify_all();
  }
  // Waits (at most `limit`, a failure detector) until a read waits at the gate.
  bool waitUntilReadHeld(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->heldReads > 0; });
  }
  // Waits (at most `limit`) until `count` reads wait at the gate at once.
  bool waitUntilReadsHeld(int count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->heldReads >= count; });
  }
  // Waits (at most `limit`) until every handle is closed.
  bool waitUntilAllClosed(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->openHandles == 0; });
  }

 private:
  struct State {
    std::filesystem::path root;
    mutable std::mutex mutex;
    std::condition_variable changed;
    int opens = 0;
    int openHandles = 0;
    int heldReads = 0;
    bool holding = false;
    std::vector<Read> reads;
  };

  class Handle final : public OvByteStream {
   public:
    Handle(std::shared_ptr<State> state, std::FILE* file, uint64_t size)
        : state_(std::move(state)), file_(file), size_(size) {}
    ~Handle() override { close(); }
    void close() override {
      if (!file_) return;
      std::fclose(file_);
      file_ = nullptr;
      std::lock_guard lock(state_->mutex);
      --state_->openHandles;
      state_->changed.notify_all();
    }
    uint64_t read(uint64_t count, void* buffer) override {
      {
        std::unique_lock lock(state_->mutex);
        if (state_->holding) {
          ++state_->heldReads;
          state_->changed.notify_all();
          state_->changed.wait(lock, [&] { return !state_->holding; });
          --state_->heldReads;
        }
        state_->reads.push_back({position_, count});
      }
      if (!file_) return 0;
      const size_t got = std::fread(buffer, 1, count, file_);
      position_ += got;
      return got;
    }
    uint64_t write(uint64_t, const void*) override { return 0; }
    uint64_t tell() override { return file_ ? position_ : kOvFileFailed; }
    uint64_t seek(int64_t offset, int32_t origin) override {
      if (!file_) return kOvFileFailed;
      int64_t target = offset;
      if (origin == 1) target += int64_t(position_);
      else if (origin == 2) target += int64_t(size_);
      if (target < 0 || std::fseek(file_, long(target), SEEK_SET) != 0) return kOvFileFailed;
      position_ = uint64_t(target);
      return 0;
    }
    uint64_t fileSize() override { return size_; }

   private:
    std::shared_ptr<State> state_;
    std::FILE* file_;
    uint64_t size_;
    uint64_t position_ = 0;
  };

  class Scheme final : public OvByteStreamScheme {
   public:
    explicit Scheme(std::shared_ptr<State> state) : state_(std::move(state)) {}
    OvFileRef open(const platform::Url& url, int32_t mode) override {
      if (mode != 0) return nullptr;
      const std::filesystem::path path = state_->root / std::filesystem::path(url.path()).relative_path();
      std::error_code error;
      if (!std::filesystem::is_regular_file(path, error)) return nullptr;
      const uint64_t size = std::filesystem::file_size(path, error);
      std::FILE* file = std::fopen(path.c_str(), "rb");
      if (!file) return nullptr;
      std::lock_guard lock(state_->mutex);
      ++state_->opens;
      ++state_->openHandles;
      return std::make_shared<Handle>(state_, file, size);
    }
    platform::Url httpURL(const platform::Url& url) override {
      if (url.scheme() != "wireless") return {};
      return platform::Url::parse("http://" + url.host() + platform::percentEncode(url.path()));
    }

   private:
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_;
};
