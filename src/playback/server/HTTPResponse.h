// The response interface of the renderer HTTP server: a body of known length that the server
// reads in pieces from a given offset (so it can answer byte ranges). A response either hands
// its bytes at once (a local file) or later: then readDataOfLength answers nothing, and the
// response tells its connection when data is available or that it has aborted.
#pragma once

#include <cstdint>
#include <span>

class HTTPResponse {
 public:
  virtual ~HTTPResponse() = default;

  virtual uint64_t contentLength() = 0;
  // The position up to which bytes have been handed to the connection.
  virtual uint64_t offset() = 0;
  // The start of a byte range.
  virtual void setOffset(uint64_t offset) = 0;
  // At most `length` bytes at offset(), valid until the next call; empty when none are ready
  // (an asynchronous response then reports to its connection) or when the response failed.
  virtual std::span<const uint8_t> readDataOfLength(uint64_t length) = 0;
  virtual bool isDone() = 0;
  // Whether an empty read means "wait for the connection to be told" rather than "failed".
  virtual bool isAsynchronous() const { return false; }
  virtual void connectionDidClose() {}
  // A descriptor of the file holding the body from offset 0 (the server may send from it
  // directly), or -1.
  virtual int fileDescriptor() const { return -1; }
};
