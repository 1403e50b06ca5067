// The output of a sample converter: one byte buffer per output channel (non-interleaved) or
// one buffer (interleaved), owned by the set. Buffers grow to the largest block seen and
// are then reused, so steady-state conversion allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class OvAudioBufferSet {
 public:
  OvAudioBufferSet() = default;
  OvAudioBufferSet(const OvAudioBufferSet&) = delete;
  OvAudioBufferSet& operator=(const OvAudioBufferSet&) = delete;

  // A different count drops every buffer and makes that many empty ones.
  void resize(uint32_t count);
  // Grows every buffer to at least that many bytes; never shrinks.
  void ensureSize(size_t bytes);

  uint32_t count() const { return uint32_t(buffers_.size()); }
  // Bytes of the first buffer; 0 without buffers.
  size_t byteSize() const { return buffers_.empty() ? 0 : byteSize_; }
  uint8_t* data(uint32_t index) { return reinterpret_cast<uint8_t*>(buffers_[index].data()); }
  // The same buffer as float samples (as many as the first buffer holds).
  std::span<float> floatData(uint32_t index) { return {buffers_[index].data(), byteSize() / sizeof(float)}; }

 private:
  // Stored as floats so that float views are aligned; bytes are viewed through uint8_t.
  std::vector<std::vector<float>> buffers_;
  size_t byteSize_ = 0;
};
