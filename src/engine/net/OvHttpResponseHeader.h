// The parts of an HTTP/1.x response header (RFC 9110, 9112) that a ranged download acts on:
// the status code, Content-Length, Content-Range ("bytes first-last/total", RFC 9110 14.4)
// and whether a Location was given. Fed line by line as the transfer hands the header over,
// through every response of a redirect chain; a status line starts a new response.
// Malformed or overflowing numbers count as absent, never as a value.
#pragma once

#include <cstdint>
#include <string_view>

class OvHttpResponseHeader {
 public:
  // All ones: a field the response did not carry (or carried unreadably).
  static constexpr uint64_t kNone = ~uint64_t{0};

  // One header line, with or without its CR LF. True when it was the blank line that ends a
  // response's header block.
  bool addLine(std::string_view line);

  // 0 until a status line was read.
  int status() const { return status_; }
  uint64_t contentLength() const { return contentLength_; }
  // Content-Range of a partial response: first and last byte and the total ("*" is kNone).
  uint64_t rangeFirst() const { return rangeFirst_; }
  uint64_t rangeLast() const { return rangeLast_; }
  uint64_t rangeTotal() const { return rangeTotal_; }
  bool hasLocation() const { return hasLocation_; }
  // 1xx answers are followed by the real response.
  bool isInterim() const { return status_ >= 100 && status_ < 200; }

 private:
  void startResponse(int status);

  int status_ = 0;
  uint64_t contentLength_ = kNone;
  uint64_t rangeFirst_ = kNone;
  uint64_t rangeLast_ = kNone;
  uint64_t rangeTotal_ = kNone;
  bool hasLocation_ = false;
};
