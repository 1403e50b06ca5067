// The watch companion's framing on its local socket: every message is one frame, a 4-byte
// big-endian body length followed by one typed value. A value is a type byte and its content,
// big-endian throughout:
//   'i' int32 (4 bytes)   'l' int64 (8)   'd' double (8, IEEE 754)   'T' true   'F' false
//   's' string (u32 byte count, UTF-8)   'x' bytes (u32 count, bytes)
//   'a' array (u32 count, values)   'm' dictionary (u32 count, then per entry a u32 key byte
//   count, the UTF-8 key and the value)
// Reading refuses, with a description, anything else: unknown types, counts beyond the bytes
// that remain, invalid UTF-8, repeated keys, nesting deeper than kMaxWatchValueDepth, bytes left
// over, and bodies longer than kMaxWatchFrameBytes (the length is checked before anything is
// allocated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extras/watch/WatchValue.h"

inline constexpr uint32_t kMaxWatchFrameBytes = 16u * 1024 * 1024;
inline constexpr int kMaxWatchValueDepth = 32;
inline constexpr size_t kWatchFrameHeaderBytes = 4;

namespace WatchWireFormat {

std::vector<uint8_t> encodeValue(const WatchValue& value);
// A whole frame: header and body. Empty when the body would exceed kMaxWatchFrameBytes.
std::vector<uint8_t> encodeFrame(const WatchValue& value);

// The body length a frame header announces, or nullopt (with *error) when it is too long.
std::optional<uint32_t> readFrameLength(std::span<const uint8_t, kWatchFrameHeaderBytes> header,
                                        std::string* error = nullptr);
// One value that must take exactly `body`.
std::optional<WatchValue> decodeValue(std::span<const uint8_t> body, std::string* error = nullptr);

}  // namespace WatchWireFormat
