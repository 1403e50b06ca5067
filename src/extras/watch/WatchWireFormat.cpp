/*
 * Turns a WatchValue into tagged big-endian bytes and back. Encoding walks the value recursively
 * and appends to one buffer, and a frame is that same encoding behind a length header. On the
 * receiving side readFrameLength judges the header alone, so that a caller can refuse a body
 * before reading it, and decodeValue then takes the complete body. Decoding runs on a reader with
 * a single position that moves only over bytes known to exist, and the first failure ends the
 * whole decode.
 */
#include "extras/watch/WatchWireFormat.h"

#include <bit>
#include <cstring>

#include "platform/Utf8.h"

namespace {

// Shifting from the top byte down fixes the order whatever the machine's own: 0x01020304 is
// appended as 01 02 03 04.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void putBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
  putU32(out, uint32_t(count));
  auto* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + count);
}

// Each readX() is dereferenced unchecked because the case has already established the type. Arrays
// and dictionaries recurse into the same buffer, and a dictionary is written in its map's key
// order, so equal string maps always list their keys alike.
void encodeInto(std::vector<uint8_t>& out, const WatchValue& value) {
  switch (value.type()) {
    case WatchValue::Type::Int32:
      out.push_back('i');
      putU32(out, uint32_t(*value.readInt32()));
      break;
    case WatchValue::Type::Int64:
      out.push_back('l');
      putU64(out, uint64_t(*value.readInt64()));
      break;
    case WatchValue::Type::Double:
      out.push_back('d');
      // The bit pattern is sent rather than a converted number, so negative zero and infinities
      // survive the trip.
      putU64(out, std::bit_cast<uint64_t>(*value.readDouble()));
      break;
    case WatchValue::Type::Bool:
      out.push_back(*value.readBool() ? 'T' : 'F');
      break;
    case WatchValue::Type::String:
      out.push_back('s');
      putBytes(out, value.stringValue().data(), value.stringValue().size());
      break;
    case WatchValue::Type::Data:
      out.push_back('x');
      putBytes(out, value.dataValue().data(), value.dataValue().size());
      break;
    case WatchValue::Type::Array:
      out.push_back('a');
      putU32(out, uint32_t(value.arrayValue().size()));
      for (const auto& e : value.arrayValue()) encodeInto(out, e);
      break;
    case WatchValue::Type::Dictionary:
      out.push_back('m');
      putU32(out, uint32_t(value.dictionaryValue().size()));
      for (const auto& [key, e] : value.dictionaryValue()) {
        putBytes(out, key.data(), key.size());
        encodeInto(out, e);
      }
      break;
  }
}

// Decodes one body. pos_ never passes the end of bytes_, since whatever advances it asks hasLeft
// first; a new read must keep to that. After a failure the position is not restored, so the reader
// is not to be used again.
class WatchValueReader {
 public:
  explicit WatchValueReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::optional<WatchValue> read(int depth) {
    // The outermost value is at depth 0, so depth 32 is still read and 33 refused. This bounds the
    // recursion, whatever the input nests.
    if (depth > kMaxWatchValueDepth) return fail("values nested too deeply");
    uint8_t tag = 0;
    if (!take(&tag, 1)) return std::nullopt;
    switch (tag) {
      case 'i': {
        uint32_t v = 0;
        if (!u32(&v)) return std::nullopt;
        return WatchValue::int32(int32_t(v));
      }
      case 'l': {
        uint64_t v = 0;
        if (!u64(&v)) return std::nullopt;
        return WatchValue::int64(int64_t(v));
      }
      case 'd': {
        uint64_t v = 0;
        if (!u64(&v)) return std::nullopt;
        return WatchValue(std::bit_cast<double>(v));
      }
      case 'T': return WatchValue(true);
      case 'F': return WatchValue(false);
      case 's': {
        std::string s;
        if (!string(&s)) return std::nullopt;
        return WatchValue(std::move(s));
      }
      case 'x': {
        uint32_t count = 0;
        if (!u32(&count) || !hasLeft(count)) return std::nullopt;
        platform::Data d(bytes_.begin() + pos_, bytes_.begin() + pos_ + count);
        pos_ += count;
        return WatchValue(std::move(d));
      }
      case 'a': {
        uint32_t count = 0;
        // Every element takes at least one byte: a count beyond what is left is a lie.
        if (!u32(&count) || !hasLeft(count)) return std::nullopt;
        WatchArray a;
        // The count has been held against the remaining bytes by now, so a short frame announcing
        // four billion elements fails before this reservation.
        a.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
          auto e = read(depth + 1);
          if (!e) return std::nullopt;
          a.push_back(std::move(*e));
        }
        return WatchValue(std::move(a));
      }
      case 'm': {
        uint32_t count = 0;
        // An entry takes at least 5 bytes: a 4-byte key length, with an empty key, and a type
        // byte. The product is taken in 64 bits because in 32 a count of 858993460 would wrap to 4
        // and pass.
        if (!u32(&count) || !hasLeft(uint64_t(count) * 5)) return std::nullopt;
        WatchDictionary m;
        for (uint32_t i = 0; i < count; ++i) {
          std::string key;
          if (!string(&key)) return std::nullopt;
          auto e = read(depth + 1);
          if (!e) return std::nullopt;
          // emplace leaves the first entry in place and reports false for a second of the same
          // key, which fails the decode rather than letting either one win.
          if (!m.emplace(std::move(key), std::move(*e)).second) return fail("repeated dictionary key");
        }
        return WatchValue(std::move(m));
      }
      default: return fail("unknown value type");
    }
  }

  bool atEnd() const { return pos_ == bytes_.size(); }
  const std::string& error() const { return error_; }

 private:
  // Keeps the first reason, the one nearest the cause. Returning nullopt lets read() fail and
  // leave in one statement.
  std::nullopt_t fail(const char* why) {
    if (error_.empty()) error_ = why;
    return std::nullopt;
  }
  bool hasLeft(uint64_t count) {
    // Comparing with the bytes left, instead of adding count to pos_, cannot overflow, and the
    // subtraction cannot go below zero while pos_ stays within the span.
    if (count <= bytes_.size() - pos_) return true;
    fail("count beyond the end of the frame");
    return false;
  }
  bool take(void* out, size_t count) {
    if (!hasLeft(count)) return false;
    std::memcpy(out, bytes_.data() + pos_, count);
    pos_ += count;
    return true;
  }
  bool u32(uint32_t* v) {
    uint8_t b[4];
    if (!take(b, 4)) return false;
    *v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
  }
  bool u64(uint64_t* v) {
    uint32_t hi = 0, lo = 0;
    if (!u32(&hi) || !u32(&lo)) return false;
    *v = uint64_t(hi) << 32 | lo;
    return true;
  }
  // A length of zero gives an empty string. Dictionary keys come through here too, so they are
  // held to the same UTF-8 check as string values.
  bool string(std::string* s) {
    uint32_t count = 0;
    if (!u32(&count) || !hasLeft(count)) return false;
    s->assign(reinterpret_cast<const char*>(bytes_.data()) + pos_, count);
    pos_ += count;
    if (!platform::isValidUTF8(*s)) {
      fail("string is not UTF-8");
      return false;
    }
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

namespace WatchWireFormat {

std::vector<uint8_t> encodeValue(const WatchValue& value) {
  std::vector<uint8_t> out;
  encodeInto(out, value);
  return out;
}

std::vector<uint8_t> encodeFrame(const WatchValue& value) {
  // Room for the header is set aside first and filled in once the body's size is known. An int32
  // makes a body of 5 bytes, type and number, so its header is 00 00 00 05 and the frame 9 bytes
  // long.
  std::vector<uint8_t> out(kWatchFrameHeaderBytes);
  encodeInto(out, value);
  const size_t body = out.size() - kWatchFrameHeaderBytes;
  // The size is known only after encoding, so an oversized value is built in full before it is
  // dropped. Callers must check for the empty result, which no real frame can be.
  if (body > kMaxWatchFrameBytes) return {};
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(body >> (24 - 8 * i));
  return out;
}

std::optional<uint32_t> readFrameLength(std::span<const uint8_t, kWatchFrameHeaderBytes> header, uint32_t maxBytes,
                                        std::string* error) {
  const uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
  // Zero is refused because even the smallest value, a boolean, takes one byte.
  if (length == 0 || length > maxBytes) {
    if (error) *error = length == 0 ? "empty frame" : "frame longer than allowed";
    return std::nullopt;
  }
  return length;
}

std::optional<uint32_t> readFrameLength(std::span<const uint8_t, kWatchFrameHeaderBytes> header, std::string* error) {
  return readFrameLength(header, kMaxWatchFrameBytes, error);
}

std::optional<WatchValue> decodeValue(std::span<const uint8_t> body, std::string* error) {
  WatchValueReader reader(body);
  auto value = reader.read(0);
  // A value that decodes but stops short of the end is refused as well: 'T' followed by one more
  // byte is an error, not true.
  if (value && !reader.atEnd()) {
    if (error) *error = "bytes left after the value";
    return std::nullopt;
  }
  if (!value && error) *error = reader.error().empty() ? "malformed value" : reader.error();
  return value;
}

}  // namespace WatchWireFormat
