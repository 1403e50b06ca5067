// One event packet of the old-type earphone: exactly 20 bytes, byte 0 zero, bytes 4 to 18 a fixed
// pattern, byte 1 the sequence number and byte 19 the event value (the button's event).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

class OvEarphoneData {
 public:
  static constexpr size_t kLength = 20;
  static constexpr size_t kNotFound = size_t(std::numeric_limits<int64_t>::max());

  struct Range {
    size_t location = kNotFound;
    size_t length = 0;
  };

  // The first packet in the bytes, or the not-found location with length 0.
  static Range searchRangeWithData(std::span<const uint8_t> bytes);
  // A packet from the bytes at the range: none unless the range is 20 bytes inside the data.
  static std::optional<OvEarphoneData> initWithData(std::span<const uint8_t> bytes, Range range);
  // Twenty zero bytes with the value's low byte last.
  static OvEarphoneData initWithValue(int64_t value);

  // Takes every packet out of bytes received so far, in order: each goes with everything before
  // it. Of what is left only the bytes that could still begin a packet stay (at most 19).
  static std::vector<OvEarphoneData> takePackets(std::vector<uint8_t>& buffer);

  uint8_t sequence() const { return data_[1]; }
  uint8_t value() const { return data_[19]; }
  const std::array<uint8_t, kLength>& data() const { return data_; }

 private:
  OvEarphoneData() = default;
  std::array<uint8_t, kLength> data_{};
};
