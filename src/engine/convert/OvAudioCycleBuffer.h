// A ring of one or more equally sized byte buffers (one per channel for non-interleaved
// data, one for interleaved data) that advance together. Positions are 64-bit counts of
// bytes ever written and read since the last clear; the byte at position p of every buffer
// lives at index p mod size. End markers record the write positions where a source ended,
// so the reader learns when it passed an end.
//
// The ring has no lock: its owner holds one mutex around every call. write() runs on the
// owner's decoding thread, read() on the render thread; both copy at most two pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class OvAudioCycleBuffer {
 public:
  // Allocates bufferNum zero-filled buffers of frames × bytesPerFrame bytes. Zero frames,
  // zero bytes per frame, zero buffers or 2 GiB or more per buffer are programming errors.
  OvAudioCycleBuffer(uint32_t frames, uint32_t bytesPerFrame, uint32_t bufferNum);
  OvAudioCycleBuffer(const OvAudioCycleBuffer&) = delete;
  OvAudioCycleBuffer& operator=(const OvAudioCycleBuffer&) = delete;

  // Copies min(bytes, remaining) bytes from each of bufferNum sources; returns the amount.
  uint32_t write(const void* const* buffers, uint32_t bytes, uint32_t bufferNum);
  // Copies min(bytes, available) bytes into each of bufferNum destinations. With a flag:
  // true when the read passed (reached or went beyond) an end marker, which is then dropped.
  uint32_t read(void* const* buffers, uint32_t bytes, uint32_t bufferNum, bool* reachedEnd = nullptr);

  // Filling in place, without a copy: the free bytes that follow the write position before
  // the ring wraps (at most the room), where they start in a buffer, and publishing bytes
  // written there (at most that many).
  uint32_t getContiguousWritableSize() const;
  uint8_t* getWritePointer(uint32_t buffer);
  void commitWrite(uint32_t bytes);

  uint32_t getAvailableBufferSize() const;
  uint32_t getRemainingBufferSize() const;
  uint32_t getAvailableFrames() const;
  uint32_t getBytesPerFrame() const { return mBytesPerFrame; }
  uint32_t getSize() const { return mSize; }
  uint32_t getBufferNum() const { return mBufferNum; }

  // Records the current write position as an end marker (once per position).
  void markEnd();
  // Drops the end marker at the write position, which no read has passed yet (the source goes
  // on after all); false when there is none.
  bool unmarkEnd();
  bool endsAtWritePosition() const { return !mEndMarkers.empty() && mEndMarkers.back() == mWritePosition; }
  // Empties the ring and drops every end marker; zeroFill also clears the bytes.
  void clear(bool zeroFill);

 private:
  // Hands a buffer back to the process's small store of freed ring buffers (or frees it).
  struct FreeBytes {
    size_t bytes = 0;
    void operator()(uint8_t* p) const noexcept;
  };
  std::vector<std::unique_ptr<uint8_t[], FreeBytes>> mBufferBlock;
  uint32_t mBytesPerFrame;
  uint32_t mSize;
  uint32_t mBufferNum;
  uint64_t mReadPosition = 0;
  uint64_t mWritePosition = 0;
  std::vector<uint64_t> mEndMarkers;  // oldest first; erasing never frees on the render thread
};
