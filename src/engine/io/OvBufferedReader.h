// A reader that keeps recently read blocks of a stream in memory (least recently used
// first out), so that the many small, partly backward reads of a decoder or tag parser
// become one request per block to a slow device. Seeks move the position only; reads that
// continue inside the current block touch neither the cache nor the handle.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "engine/io/IOvFileReader.h"
#include "engine/io/OvByteStream.h"

class OvBufferedReader : public IOvFileReader {
 public:
  // What every user passes: 256 KiB blocks, 16 of them.
  static constexpr uint64_t kDefaultBlockBytes = 262144;
  static constexpr uint32_t kDefaultBlockCount = 16;

  OvBufferedReader(OvFileRef handle, uint64_t blockBytes = kDefaultBlockBytes,
                   uint32_t blockCapacity = kDefaultBlockCount);
  // Closes the handle when still open.
  ~OvBufferedReader() override;

  void detach() override;
  uint64_t getFileSize() override { return handle_ ? fileSize_ : 0; }
  uint64_t read(uint64_t count, void* destination) override;
  uint64_t tell() override { return handle_ ? position_ : 0; }
  // Origin 2 is the file size plus the offset, kept within [0, size]; the position never
  // passes the size. A negative target fails and leaves the position.
  bool seek(int64_t offset, int32_t origin) override;
  void close() override;

 private:
  using Block = std::vector<uint8_t>;
  const Block* fetchBlock(uint64_t start);
  void forget();

  OvFileRef handle_;
  uint64_t blockBytes_;
  uint32_t blockCapacity_;
  // Most recently used first.
  std::list<std::pair<uint64_t, Block>> lru_;
  std::unordered_map<uint64_t, std::list<std::pair<uint64_t, Block>>::iterator> index_;
  uint64_t fileSize_ = 0;
  uint64_t position_ = 0;
  Block current_;
  uint64_t currentStart_ = 0;
  Block scratch_;
};
