// The output queue of a network converter: blocks of converted audio, one byte buffer per
// channel, pushed by the converting thread and read, in order, by the render thread. Reads
// take the same byte range from every channel's buffers. Blocks that have been read are kept
// for the next pushes, so that the render thread frees nothing and the converting thread
// allocates only while the queue grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/net/IOvAudioQueueCallback.h"

// One block of converted audio: a copy of each channel's bytes and how far it has been read.
struct OvQueueData {
  std::vector<std::vector<uint8_t>> channels;
  uint32_t bytes = 0;
  uint32_t offset = 0;
};

class OvAudioQueueBuffer {
 public:
  // Blocks at which the queue reports itself full; below it, low.
  static constexpr size_t kLowMarkBlocks = 32;

  explicit OvAudioQueueBuffer(IOvAudioQueueCallback* callback, size_t lowMarkBlocks = kLowMarkBlocks);
  OvAudioQueueBuffer(const OvAudioQueueBuffer&) = delete;
  OvAudioQueueBuffer& operator=(const OvAudioQueueBuffer&) = delete;

  // Copies `bytes` bytes of each of the channel buffers into a new block; then, with the low
  // mark or more blocks queued, calls onQueueFull.
  void push(const void* const* channelBuffers, uint32_t bytes, uint32_t channelCount);
  // Copies up to `bytes` bytes per channel from the oldest blocks on; the bytes copied per
  // channel. Then, with fewer blocks than the low mark left, calls onQueueLow.
  uint32_t read(void* const* destinations, uint32_t bytes, uint32_t channelCount);
  // Drops every block and calls onQueueLow.
  void clear();

  size_t blockCount();
  // Bytes per channel not yet read.
  uint64_t bytesQueued();

 private:
  IOvAudioQueueCallback* callback_;
  const size_t lowMarkBlocks_;
  std::mutex mutex_;
  std::deque<OvQueueData> blocks_;  // newest first
  std::vector<OvQueueData> spares_;
  uint64_t bytesQueued_ = 0;
};
