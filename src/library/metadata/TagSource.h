// The bytes a container reader looks at: reads at an offset, with no position to keep. A local
// file is read with pread on a descriptor of its own (no stdio buffer: a tag read touches a few
// kilobytes, and a 256 KiB buffer per file cost more than the reading); a file of another URL
// kind through its byte-stream reader; a fuzz input or an undone unsynchronisation from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IOvFileReader;

class TagSource {
 public:
  virtual ~TagSource() = default;
  virtual uint64_t size() const = 0;
  // Up to `count` bytes at `offset` into `destination`; the bytes read (fewer at the end).
  virtual size_t readAt(uint64_t offset, void* destination, size_t count) = 0;

  // Exactly `count` bytes at `offset`, or false.
  bool readExactly(uint64_t offset, void* destination, size_t count) {
    return count == 0 || readAt(offset, destination, count) == count;
  }
  // `count` bytes at `offset`; empty when they are not all there.
  std::vector<uint8_t> bytesAt(uint64_t offset, size_t count);
  // A hint that the reads that follow fall inside [offset, offset + count).
  virtual void keep(uint64_t offset, size_t count) {}
};

class MemoryTagSource final : public TagSource {
 public:
  MemoryTagSource(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
  uint64_t size() const override { return length_; }
  size_t readAt(uint64_t offset, void* destination, size_t count) override;
  const uint8_t* data() const { return bytes_; }

 private:
  const uint8_t* bytes_;
  size_t length_;
};

// A local file, with its first block kept: every container's headers sit there, so most files
// are read with one or two system calls.
class FileTagSource final : public TagSource {
 public:
  static constexpr size_t kHeadBytes = 64 << 10;
  FileTagSource() = default;
  FileTagSource(const FileTagSource&) = delete;
  FileTagSource& operator=(const FileTagSource&) = delete;
  ~FileTagSource() override;

  // Opens a regular file (never blocking on a FIFO or device); false when it cannot.
  bool open(const std::string& path);
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, void* destination, size_t count) override;
  // Keeps [offset, offset + count) in memory for the reads that follow (a whole MP4 movie
  // atom, say); the first block stays kept too.
  void keep(uint64_t offset, size_t count) override;

 private:
  size_t pread(uint64_t offset, void* destination, size_t count) const;

  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<uint8_t> head_;
  uint64_t keptOffset_ = 0;
  std::vector<uint8_t> kept_;
};

// Any reader of the byte-stream API (seek, then read). Borrowed.
class ReaderTagSource final : public TagSource {
 public:
  explicit ReaderTagSource(IOvFileReader& reader);
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, void* destination, size_t count) override;

 private:
  IOvFileReader& reader_;
  uint64_t size_;
};
