// The watch companion's framing on its local socket: every message is one frame, a 4-byte
// big-endian body length followed by one typed value. A value is a type byte and its content,
// big-endian throughout:
//   'i' int32 (4 bytes)   'l' int64 (8)   'd' double (8, IEEE 754)   'T' true   'F' false
//   's' string (u32 byte count, UTF-8)   'x' bytes (u32 count, bytes)
//   'a' array (u32 count, values)   'm' dictionary (u32 count, then per entry a u32 key byte
//   count, the UTF-8 key and the value)
// Reading refuses, with a description, anything else: unknown types, counts beyond the bytes
// that remain, invalid UTF-8, repeated keys, nesting deeper than kMaxWatchValueDepth, bytes left
// over, and bodies longer than the reader allows (the length is checked before anything is
// allocated): kMaxWatchFrameBytes for what the player sends, kMaxWatchCommandFrameBytes for what
// it takes from the companion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extras/watch/WatchValue.h"

// The player's frames: a list reply of a large library, a cover art.
inline constexpr uint32_t kMaxWatchFrameBytes = 16u * 1024 * 1024;
// The companion's frames: commands, replies and acknowledgements, of which the largest is a
// cover-art request's id list (tens of thousands of ids fit).
inline constexpr uint32_t kMaxWatchCommandFrameBytes = 256u * 1024;
inline constexpr int kMaxWatchValueDepth = 32;
inline constexpr size_t kWatchFrameHeaderBytes = 4;

namespace WatchWireFormat {

std::vector<uint8_t> encodeValue(const WatchValue& value);
// A whole frame: header and body. Empty when the body would exceed kMaxWatchFrameBytes.
std::vector<uint8_t> encodeFrame(const WatchValue& value);

// The body length a frame header announces, or nullopt (with *error) when it is empty or longer
// than `maxBytes`.
std::optional<uint32_t> readFrameLength(std::span<const uint8_t, kWatchFrameHeaderBytes> header, uint32_t maxBytes,
                                        std::string* error = nullptr);
// The same for the player's frames (at most kMaxWatchFrameBytes).
std::optional<uint32_t> readFrameLength(std::span<const uint8_t, kWatchFrameHeaderBytes> header,
                                        std::string* error = nullptr);
// One value that must take exactly `body`.
std::optional<WatchValue> decodeValue(std::span<const uint8_t> body, std::string* error = nullptr);

}  // namespace WatchWireFormat
