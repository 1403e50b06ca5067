// A converter over samples held in memory, for engine tests: planar float output at the source
// rate, end reported once passed (then 0 frames with the flag until a seek), looping, an end in a
// decode error when the source says so, and counters of what the engine asked of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/convert/IOvAudioConverter.h"
#include "engine/convert/IOvNetworkAudioConverter.h"
#include "platform/Url.h"

struct FakeSource {
  uint32_t rateHz = 44100;
  uint32_t bits = 16;
  // Channel 0 sets the length of the whole source, so the other channels must hold at least as
  // many samples: read copies the same count from each.
  std::vector<std::vector<float>> channels;  // samples per channel
  OvAudioFormatType type = OvAudioFormatTypeFLAC;
  // The samples are all the source decodes before an error: its end reads as a failure.
  bool failsAtEnd = false;
};

class FakeConverter : public IOvAudioConverter {
 public:
  explicit FakeConverter(std::shared_ptr<const FakeSource> source) : source_(std::move(source)) {}
  ~FakeConverter() override { ++deletions(); }

  // One count is shared by all converters in the process and carries over between tests, so
  // compare it with a value taken beforehand.
  static std::atomic<int>& deletions() {
    static std::atomic<int> count{0};
    return count;
  }

  bool setOutputFormat(const OvStreamDescription&) override {
    ++setOutputFormatCalls;
    return true;
  }
  void getInputFormat(tagOvAudioFormat* format) override {
    if (format) *format = {source_->rateHz, source_->bits, uint32_t(source_->channels.size())};
  }
  // Copies in pieces until the request is met or the end stops it. With 10 frames, position 8 and
  // 5 asked, a looping source copies 2, wraps to 0 and copies 3; otherwise 2 come back with the
  // end flag set. Asking for exactly 2 returns them without the flag, and the next call gives 0
  // with it.
  uint32_t read(OvAudioBufferList* buffers, uint32_t frames, uint32_t* endOfFile) override {
    if (endOfFile) *endOfFile = 0;
    const uint64_t total = length();
    uint32_t done = 0;
    while (done < frames) {
      if (position_ >= total) {
        // Without the check on total, an empty looping source would spin here forever.
        if (looping_ && total > 0) {
          position_ = 0;
          continue;
        }
        if (endOfFile && !endReported_) *endOfFile = 1;
        if (endOfFile) *endOfFile = 1;
        // Recorded even when the caller passed no flag pointer; hasFailed depends on it and seekTo
        // clears it.
        endReported_ = true;
        break;
      }
      const uint32_t n = uint32_t(std::min<uint64_t>(frames - done, total - position_));
      for (uint32_t c = 0; c < buffers->mNumberBuffers && c < source_->channels.size(); ++c) {
        std::memcpy(static_cast<float*>(buffers->mBuffers[c].mData) + done, source_->channels[c].data() + position_,
                    n * sizeof(float));
      }
      position_ += n;
      done += n;
    }
    for (uint32_t c = 0; c < buffers->mNumberBuffers; ++c) buffers->mBuffers[c].mDataByteSize = done * 4;
    ++reads;
    return done;
  }
  bool seekTo(uint32_t ms) override {
    // Widened to 64 bits first, since at 44100 Hz a 32-bit product would overflow after about 97
    // seconds. 1500 ms becomes frame 66150, and a target beyond the end is held at the length.
    position_ = std::min<uint64_t>(uint64_t(ms) * source_->rateHz / 1000, length());
    endReported_ = false;
    ++seeks;
    return true;
  }
  uint32_t getPosition() override { return uint32_t(position_ * 1000 / source_->rateHz); }
  uint32_t getDuration() override { return uint32_t(length() * 1000 / source_->rateHz); }
  uint64_t getTotalFrames() override { return length(); }
  uint64_t getFrameLength() override { return length(); }
  void setLooping(bool looping) override { looping_ = looping; }
  bool getLooping() override { return looping_; }
  OvAudioFormatType getAudioFileFormatType() override { return source_->type; }
  void start() override { ++starts; }
  void pause() override { ++pauses; }
  void close() override { opened_ = false; }
  bool isOpened() override { return opened_; }
  bool hasFailed() override { return source_->failsAtEnd && endReported_; }

  uint64_t positionFrames() const { return position_; }
  std::atomic<int> starts{0}, pauses{0}, seeks{0}, setOutputFormatCalls{0}, reads{0};

 private:
  uint64_t length() const { return source_->channels.empty() ? 0 : source_->channels[0].size(); }
  std::shared_ptr<const FakeSource> source_;
  // Another thread may poll this, but read loads, copies and advances in separate steps, so seekTo
  // must not overlap a read.
  std::atomic<uint64_t> position_{0};
  bool looping_ = false;
  std::atomic<bool> endReported_{false};
  bool opened_ = true;
};

class FakeNetworkConverter : public FakeConverter, public IOvNetworkAudioConverter {
 public:
  using FakeConverter::FakeConverter;
  // Only stores the request: the position stays put, and the completion waits in pending until
  // someone calls it. A second request replaces the first.
  bool seekToAsync(uint32_t ms, OvSeekCompletion completion) override {
    pending = std::move(completion);
    target = ms;
    return true;
  }
  OvSeekCompletion pending;
  uint32_t target = 0;
};

// URL → source table with a count of opens per URL; the engine's local factory in tests.
class FakeLibrary {
 public:
  // Takes no lock, unlike open, so add sources before other threads start opening.
  void add(const std::string& url, std::shared_ptr<const FakeSource> source) { sources_[url] = std::move(source); }
  std::unique_ptr<IOvAudioConverter> open(const platform::Url& url) {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so an open of an unknown URL counts too.
    ++opens_[url.string()];
    auto it = sources_.find(url.string());
    if (it == sources_.end()) return nullptr;
    return std::make_unique<FakeConverter>(it->second);
  }
  int opens(const std::string& url) {
    std::lock_guard lock(mutex_);
    return opens_[url];
  }
  // The callable holds a bare pointer to this library, which must outlive it.
  auto factory() {
    return [this](const platform::Url& url) { return open(url); };
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const FakeSource>> sources_;
  std::map<std::string, int> opens_;
};
