/*
 * Finds the old-type earphone's event packets in a raw byte stream and copies them out.
 * `takePackets` searches the unread rest repeatedly, so packets split over several reads are found
 * once the caller has appended the missing bytes to the same buffer.
 */
#include "earphones/library/OvEarphoneData.h"

#include <algorithm>

namespace {

// Compared with packet bytes 4 to 18; bytes 1 to 3 and 19 are not checked.
constexpr uint8_t kEventPattern[15] = {0x40, 0x08, 0x82, 0x00, 0x00, 0x00, 0x01, 0xC8,
                                       0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

OvEarphoneData::Range OvEarphoneData::searchRangeWithData(std::span<const uint8_t> bytes) {
  if (bytes.size() < kLength) return {};
  for (size_t at = 0; at + kLength <= bytes.size(); ++at) {
    if (bytes[at] != 0x00) continue;
    if (std::equal(std::begin(kEventPattern), std::end(kEventPattern), bytes.begin() + std::ptrdiff_t(at + 4)))
      return {at, kLength};
  }
  return {};
}

std::optional<OvEarphoneData> OvEarphoneData::initWithData(std::span<const uint8_t> bytes, Range range) {
  // The size test comes first, so the subtraction cannot wrap. A not-found range fails on its
  // length of 0.
  if (bytes.size() < kLength || range.length != kLength || range.location > bytes.size() - kLength)
    return std::nullopt;
  OvEarphoneData packet;
  std::copy_n(bytes.begin() + std::ptrdiff_t(range.location), kLength, packet.data_.begin());
  return packet;
}

// Carries no event pattern, so `searchRangeWithData` would not find it. A value of 300 is stored
// as 44.
OvEarphoneData OvEarphoneData::initWithValue(int64_t value) {
  OvEarphoneData packet;
  packet.data_[19] = uint8_t(value & 0xFF);
  return packet;
}

std::vector<OvEarphoneData> OvEarphoneData::takePackets(std::vector<uint8_t>& buffer) {
  std::vector<OvEarphoneData> packets;
  size_t consumed = 0;
  for (;;) {
    const std::span<const uint8_t> rest(buffer.data() + consumed, buffer.size() - consumed);
    const auto range = searchRangeWithData(rest);
    if (range.location == kNotFound) break;
    if (auto packet = initWithData(rest, range)) packets.push_back(*packet);
    // The location is relative to `rest`. Five stray bytes, a packet and 10 more bytes consume 25
    // and leave 10.
    consumed += range.location + range.length;
  }
  // Erased only after the loop, because `rest` points into the buffer.
  buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(consumed));
  // Without a packet only the last 19 bytes can still begin one; the rest is noise, dropped now
  // rather than with the next packet: a stream of noise made the buffer grow without end.
  if (buffer.size() >= kLength) buffer.erase(buffer.begin(), buffer.end() - std::ptrdiff_t(kLength - 1));
  return packets;
}
