/*
 * Converts a Value tree to the bytes of a "bplist00" binary property list and back, and lets a
 * caller walk such a list object by object without building the tree. Writing takes two passes:
 * Writer::add flattens the tree into objects that refer to each other by index, and finish() lays
 * them out with the offset table and trailer behind them. Reading starts at that trailer:
 * Reader::open() must succeed first, after which the other methods find an object through the
 * offset table and check its extent before using its contents. BinaryPropertyList::read builds a
 * whole Value, while Objects keeps a Reader, so the bytes and the Error given to its open() must
 * outlive it.
 */
#include "platform/BinaryPropertyList.h"

#include <bit>
#include <cmath>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/LargeBuffers.h"
#include "platform/PropertyList.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kTrailerBytes = 32;

// The high four bits give the type and the low four a size or count, except for false and true,
// which are whole bytes. The writer never emits kSet; the reader takes it as an array.
enum Marker : uint8_t {
  kFalse = 0x08,
  kTrue = 0x09,
  kInt = 0x10,
  kReal = 0x20,
  kDate = 0x30,
  kData = 0x40,
  kAscii = 0x50,
  kUtf16 = 0x60,
  kUid = 0x80,
  kArray = 0xA0,
  kSet = 0xC0,
  kDict = 0xD0,
};

// The byte count libplist picks for a count, offset or reference (3 is kept for the latter two).
unsigned neededBytes(uint64_t v) {
  // 255 takes one byte, 256 two, 70000 three, and anything from 2^32 on eight: widths of five to
  // seven are not produced.
  return v < (1ull << 8) ? 1 : v < (1ull << 16) ? 2 : v < (1ull << 24) ? 3 : v < (1ull << 32) ? 4 : 8;
}

bool malformed(Error* error, const std::string& why) {
  return setError(error, PropertyList::kErrorDomain, PropertyList::kErrorMalformed,
                  "damaged binary property list: " + why);
}

bool notRepresentable(Error* error, const char* why) {
  return setError(error, PropertyList::kErrorDomain, PropertyList::kErrorNotRepresentable, why);
}

// Seconds since 2001 as libplist stores a date given as whole seconds and microseconds.
bool dateSeconds(const Date& date, double* since2001) {
  const double seconds = date.secondsSince1970 - kSecondsFrom1970To2001;
  if (!std::isfinite(seconds)) return false;
  // floor keeps the microseconds non-negative before 2001 too: -0.25 becomes -1 and 750000.
  // Rounding can reach a full second, as 0.9999997 gives 1000000, which is carried into the whole
  // part.
  double whole = std::floor(seconds);
  long long micro = std::llround((seconds - whole) * 1e6);
  if (micro >= 1000000) {
    whole += 1;
    micro -= 1000000;
  }
  // Tested after the carry, which may itself push the seconds past the 32-bit range.
  if (whole < INT32_MIN || whole > INT32_MAX) return false;
  *since2001 = double(int32_t(whole)) + double(int32_t(micro)) / 1000000;
  return true;
}

// Good for one list: add() the root once, then finish(). Objects hold views into the strings and
// data of the Value, so it must stay alive and unchanged until finish() returns.
class Writer {
 public:
  // Sets *index to the object that stands for `v`, which may be one stored earlier. On false some
  // objects of the tree are already stored, so the writer is to be dropped.
  bool add(const Value& v, uint64_t* index, Error* error) {
    switch (v.type()) {
      case Value::Type::Null: return notRepresentable(error, "null has no property-list form");
      case Value::Type::Bool: {
        // The two booleans need no hashing: each has its own slot with the index of its one
        // object.
        uint64_t& slot = bools_[v.toBool() ? 1 : 0];
        if (slot == kNone) slot = append({v.toBool() ? Kind::True : Kind::False});
        *index = slot;
        return true;
      }
      case Value::Type::Integer:
        *index = shared(Kind::Int, uint64_t(v.toInt()));
        return true;
      case Value::Type::Real:
        *index = shared(Kind::Real, std::bit_cast<uint64_t>(v.toDouble()));
        return true;
      case Value::Type::Date: {
        double seconds = 0;
        if (!dateSeconds(v.dateValue(), &seconds))
          return notRepresentable(error, "date out of the property-list range");
        *index = shared(Kind::Date, std::bit_cast<uint64_t>(seconds));
        return true;
      }
      case Value::Type::String: *index = text(Kind::String, v.stringValue()); return true;
      case Value::Type::Data: {
        const Data& d = v.dataValue();
        Object object{Kind::Data};
        // Data is borrowed, not copied, and not looked up among the shared objects: equal blocks
        // are written once per occurrence.
        object.text = {reinterpret_cast<const char*>(d.data()), d.size()};
        bytes_ += d.size();
        *index = append(object);
        return true;
      }
      case Value::Type::Array: {
        *index = append({Kind::Array});
        // The array takes its index before its items do, which makes a root collection object 0.
        // The references are gathered locally because nested collections append their own to refs_
        // meanwhile, and the references of one collection must lie together.
        std::vector<uint64_t> refs;
        refs.reserve(v.arrayValue().size());
        for (const Value& item : v.arrayValue()) {
          uint64_t child = 0;
          if (!add(item, &child, error)) return false;
          refs.push_back(child);
        }
        setRefs(*index, refs, refs.size());
        return true;
      }
      case Value::Type::Dictionary: {
        // A reference is held as a dictionary of a special form, so this test must come before the
        // general case or it would be written as a plain dictionary.
        if (PropertyList::isUid(v)) {
          *index = shared(Kind::Uid, PropertyList::uidValue(v));
          return true;
        }
        *index = append({Kind::Dict});
        const Dictionary& dict = v.dictionaryValue();
        // Keys fill the first half and values the second: {a: 1, b: 2} gives the indices of a, b,
        // 1, 2. The vector has its full size from the start, so the pointer passed to add() stays
        // valid through the recursion.
        std::vector<uint64_t> refs(dict.size() * 2);
        size_t at = 0;
        for (const auto& [key, item] : dict) {
          refs[at] = text(Kind::Key, key);
          if (!add(item, &refs[dict.size() + at], error)) return false;
          ++at;
        }
        setRefs(*index, refs, dict.size());
        return true;
      }
    }
    return notRepresentable(error, "unknown value");
  }

  Data finish() {
    const uint64_t count = objects_.size();
    // Taken from the count rather than the highest index: 255 objects use one byte per reference,
    // 256 already use two.
    const unsigned refSize = neededBytes(count);
    // Written through a pointer into a buffer of at most the list's size, cut to size at the end.
    out_.resize(kHeaderBytes + bytes_ + refs_.size() * refSize + count * (16 + 8) + kTrailerBytes);
    // put(), putBytes() and bigEndian() do not check for room, so the size above must remain an
    // upper bound. Its 24 bytes per object cover a marker with its length (at most 10 bytes) or a
    // number (at most 9), and an offset of at most 8. An object that writes more must count it in
    // bytes_.
    p_ = out_.data();
    putBytes("bplist00", 8);
    std::vector<uint64_t> offsets(count);
    for (uint64_t i = 0; i < count; ++i) {
      offsets[i] = written();
      write(objects_[i], refSize);
    }
    const uint64_t table = written();
    // The objects all start before the table, so the width that holds the table's own offset holds
    // theirs.
    const unsigned offsetSize = neededBytes(table);
    for (uint64_t offset : offsets) bigEndian(offset, offsetSize);
    // The trailer's 32 bytes are six zeros, the two sizes and three 8-byte numbers: count, root
    // and table offset. The root is 0 because write() adds the root value first. Reader::open()
    // reads these fields by position, so the order must match there.
    for (int i = 0; i < 6; ++i) put(0);
    put(uint8_t(offsetSize));
    put(uint8_t(refSize));
    bigEndian(count, 8);
    bigEndian(0, 8);
    bigEndian(table, 8);
    out_.resize(written());
    return std::move(out_);
  }

 private:
  // String and Key are separate kinds so that a text used both as a key and as a value gets two
  // objects; both are written alike.
  enum class Kind : uint8_t { False, True, Int, Real, Date, Uid, String, Key, Data, Array, Dict };
  struct Object {
    Object(Kind k, uint64_t b = 0) : kind(k), bits(b) {}
    Kind kind;
    uint64_t bits = 0;       // integer, real or date bits, reference index
    std::string_view text;   // UTF-8 text or data bytes
    size_t refsAt = 0;       // into refs_: the items, or the keys then the values
    size_t count = 0;        // items or entries
  };
  static constexpr uint64_t kNone = UINT64_MAX;

  uint64_t append(const Object& object) {
    objects_.push_back(object);
    return objects_.size() - 1;
  }

  // Objects stored once (numbers, dates, references, strings, keys) by kind and content, in an
  // open-addressed table of object indices: one allocation per list instead of one per object.
  uint64_t* slotFor(uint64_t hash, Kind kind, uint64_t bits, std::string_view text) {
    // Growing before the search keeps the table at most half full, so the probe always meets a
    // free slot, and the returned pointer holds until the next call. With 64 slots the 33rd entry
    // doubles the table. Sizes stay powers of two, which the mask relies on.
    if ((sharedCount_ + 1) * 2 > table_.size()) grow();
    const size_t mask = table_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      uint64_t& slot = table_[at];
      if (slot == 0) return &slot;
      const Object& o = objects_[slot - 1];
      if (o.kind == kind && o.bits == bits && o.text == text) return &slot;
    }
  }

  static uint64_t hashOf(Kind kind, uint64_t bits, std::string_view text) {
    // The shift brings high bits down to where the mask looks. The hash affects only the place in
    // the table, not the bytes written, since indices follow the order of append().
    uint64_t h = (bits ^ std::hash<std::string_view>{}(text)) * 0x9E3779B97F4A7C15ull + uint64_t(kind);
    return h ^ (h >> 29);
  }

  void grow() {
    std::vector<uint64_t> old(std::max<size_t>(64, table_.size() * 2), 0);
    old.swap(table_);
    const size_t mask = table_.size() - 1;
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      const Object& o = objects_[slot - 1];
      // The table holds indices only, so the hash is computed again from the object. The entries
      // are known to differ, so the first free slot will do without comparing.
      size_t at = hashOf(o.kind, o.bits, o.text) & mask;
      while (table_[at] != 0) at = (at + 1) & mask;
      table_[at] = slot;
    }
  }

  uint64_t shared(Kind kind, uint64_t bits) {
    // Content is compared as bits within a kind: the integer 1 and the real 1.0 stay apart, and so
    // do 0.0 and -0.0.
    uint64_t* slot = slotFor(hashOf(kind, bits, {}), kind, bits, {});
    if (*slot == 0) {
      *slot = append({kind, bits}) + 1;
      ++sharedCount_;
    }
    return *slot - 1;
  }

  // libplist keeps a string up to its first NUL, and only Unicode.
  uint64_t text(Kind kind, const std::string& s) {
    std::string_view view(s.data(), std::min(s.size(), std::strlen(s.c_str())));
    if (!isValidUTF8(view)) {
      // The object keeps only a view, so the repaired text needs an owner that lasts until
      // finish(). Holding it by pointer keeps its address when owned_ grows; a short string stored
      // directly in the vector would move its characters.
      std::string repaired = repairedUTF8(s);
      repaired.resize(std::strlen(repaired.c_str()));
      view = *owned_.emplace_back(std::make_unique<std::string>(std::move(repaired)));
    }
    uint64_t* slot = slotFor(hashOf(kind, 0, view), kind, 0, view);
    if (*slot == 0) {
      Object object{kind};
      object.text = view;
      // Worst case is UTF-16, at most two bytes for each UTF-8 byte: "aé" is 3 bytes, counts as 15
      // here and takes 5 when written.
      bytes_ += view.size() * 2 + 9;
      *slot = append(object) + 1;
      ++sharedCount_;
    }
    return *slot - 1;
  }

  void setRefs(uint64_t index, const std::vector<uint64_t>& refs, size_t count) {
    // Called once the children are stored. The object is reached by index because append() may
    // have moved objects_ since the collection was added.
    objects_[index].refsAt = refs_.size();
    objects_[index].count = count;
    refs_.insert(refs_.end(), refs.begin(), refs.end());
  }

  size_t written() const { return size_t(p_ - out_.data()); }
  void put(uint8_t byte) { *p_++ = byte; }
  void putBytes(const void* bytes, size_t size) {
    if (size) std::memcpy(p_, bytes, size);
    p_ += size;
  }

  void bigEndian(uint64_t v, unsigned size) {
    for (unsigned i = size; i-- > 0;) put(uint8_t(v >> (8 * i)));
  }

  void integer(uint64_t v) {
    // The marker holds the power of two of the size, so three bytes are widened to four. 70000 is
    // written as 0x12 and four bytes; a negative number has its high bits set and takes eight.
    unsigned size = neededBytes(v);
    if (size == 3) size = 4;
    put(uint8_t(kInt | std::countr_zero(size)));
    bigEndian(v, size);
  }

  void marker(uint8_t type, uint64_t count) {
    // A low half of 15 announces that the count follows as an integer object. 14 ASCII characters
    // start with 0x5E; 15 start with 0x5F 0x10 0x0F.
    if (count < 15) {
      put(uint8_t(type | count));
    } else {
      put(uint8_t(type | 0x0F));
      integer(count);
    }
  }

  void write(const Object& o, unsigned refSize) {
    switch (o.kind) {
      case Kind::False: put(kFalse); return;
      case Kind::True: put(kTrue); return;
      case Kind::Int: integer(o.bits); return;
      case Kind::Real: {
        const double d = std::bit_cast<double>(o.bits);
        const float f = float(d);
        // A real is stored as a float only when that loses nothing: 0.5 takes four bytes, 0.1
        // eight. NaN is unequal to itself and so takes the eight-byte form, which keeps its bits.
        if (double(f) == d) {
          put(kReal | 2);
          bigEndian(std::bit_cast<uint32_t>(f), 4);
        } else {
          put(kReal | 3);
          bigEndian(o.bits, 8);
        }
        return;
      }
      case Kind::Date:
        put(kDate | 3);
        bigEndian(o.bits, 8);
        return;
      case Kind::Uid: {
        const uint64_t v = uint32_t(o.bits);
        unsigned size = neededBytes(v);
        if (size == 3) size = 4;
        // Here the low half is the size less one, not a power of two as for integers.
        put(uint8_t(kUid | (size - 1)));
        bigEndian(v, size);
        return;
      }
      case Kind::String:
      case Kind::Key: {
        // One byte of 0x80 or more turns the whole text to UTF-16, as there is no marker for
        // UTF-8.
        bool ascii = true;
        for (char c : o.text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
          marker(kAscii, o.text.size());
          putBytes(o.text.data(), o.text.size());
        } else {
          utf16(o.text);
        }
        return;
      }
      case Kind::Data:
        marker(kData, o.text.size());
        putBytes(o.text.data(), o.text.size());
        return;
      case Kind::Array:
        marker(kArray, o.count);
        for (size_t i = 0; i < o.count; ++i) bigEndian(refs_[o.refsAt + i], refSize);
        return;
      case Kind::Dict:
        marker(kDict, o.count);
        for (size_t i = 0; i < 2 * o.count; ++i) bigEndian(refs_[o.refsAt + i], refSize);
        return;
    }
  }

  // The text is valid UTF-8 here.
  void utf16(std::string_view s) {
    std::vector<uint16_t> units;
    units.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
      const auto c0 = static_cast<unsigned char>(s[i]);
      char32_t cp;
      size_t length;
      if (c0 < 0x80) cp = c0, length = 1;
      else if (c0 < 0xE0) cp = c0 & 0x1F, length = 2;
      else if (c0 < 0xF0) cp = c0 & 0x0F, length = 3;
      else cp = c0 & 0x07, length = 4;
      for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += length;
      // Beyond 0xFFFF a character becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
      // 0xD83D and 0xDE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units.push_back(uint16_t(0xD800 + (cp >> 10)));
        units.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
      } else {
        units.push_back(uint16_t(cp));
      }
    }
    // The count is in 16-bit units, known only after conversion; a surrogate pair counts as two.
    marker(kUtf16, units.size());
    for (uint16_t u : units) bigEndian(u, 2);
  }

  std::vector<Object> objects_;
  std::vector<uint64_t> refs_;
  std::vector<std::unique_ptr<std::string>> owned_;  // repaired texts
  std::vector<uint64_t> table_;  // object index + 1 of each shared object; 0 is free
  size_t sharedCount_ = 0;
  uint64_t bools_[2] = {kNone, kNone};
  size_t bytes_ = 0;
  Data out_;
  uint8_t* p_ = nullptr;
};

// Reads objects by index straight from the borrowed bytes. A failed method returns false and
// reports through the Error given at construction, and its output may then be partly filled.
class Reader {
 public:
  Reader(std::span<const uint8_t> b, Error* error) : b_(b), error_(error) {}

  bool open() {
    if (b_.size() < kHeaderBytes + kTrailerBytes || std::memcmp(b_.data(), "bplist00", 8) != 0)
      return malformed(error_, "no binary property list");
    const size_t trailer = b_.size() - kTrailerBytes;
    offsetSize_ = b_[trailer + 6];
    refSize_ = b_[trailer + 7];
    count_ = bigEndian(trailer + 8, 8);
    root_ = bigEndian(trailer + 16, 8);
    table_ = bigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
      return malformed(error_, "bad offset or reference size");
    if (count_ == 0 || root_ >= count_) return malformed(error_, "no root object");
    // Dividing instead of multiplying keeps a huge count from overflowing. It also limits the
    // count to what the bytes can hold before state_ is sized by it.
    if (table_ < kHeaderBytes || table_ >= trailer || count_ > (trailer - table_) / offsetSize_)
      return malformed(error_, "offset table out of range");
    state_.assign(count_, 0);
    // A list whose collections are not shared yields at most one value per reference.
    budget_ = 2 * uint64_t(b_.size()) + 1024;
    return true;
  }

  uint64_t root() const { return root_; }

  // Goes by the marker alone, so an object that value() would reject as unknown also comes out as
  // Scalar.
  bool kind(uint64_t index, BinaryPropertyList::Objects::Kind* kind) {
    using Kind = BinaryPropertyList::Objects::Kind;
    uint64_t at = 0;
    if (!offsetOf(index, &at)) return false;
    const uint8_t type = b_[at] & 0xF0;
    *kind = type == kUid ? Kind::Uid
            : type == kArray || type == kSet ? Kind::Array
            : type == kDict ? Kind::Dictionary
                            : Kind::Scalar;
    return true;
  }

  bool uid(uint64_t index, uint64_t* out) {
    uint64_t at = 0;
    if (!offsetOf(index, &at)) return false;
    const unsigned size = (b_[at] & 0x0F) + 1u;
    if ((b_[at] & 0xF0) != kUid || !fits(at + 1, size)) return malformed(error_, "expected a reference");
    *out = unsignedAt(at + 1, size);
    return true;
  }

  bool stringAt(uint64_t index, std::string* out) {
    uint64_t at = 0;
    if (!offsetOf(index, &at)) return false;
    const uint8_t type = b_[at] & 0xF0;
    if (type != kAscii && type != kUtf16) return malformed(error_, "expected a string");
    return valueString(at, out);
  }

  // Gives the items' indices without following them; one out of range is reported only when it is
  // used.
  bool array(uint64_t index, std::vector<uint64_t>* items) {
    uint64_t at = 0, length = 0, start = 0;
    if (!offsetOf(index, &at)) return false;
    const uint8_t type = b_[at] & 0xF0;
    if ((type != kArray && type != kSet) || !extent(at, refSize_, &length, &start))
      return malformed(error_, "expected an array");
    items->resize(length);
    for (uint64_t i = 0; i < length; ++i) (*items)[i] = bigEndian(start + i * refSize_, refSize_);
    return true;
  }

  // The views point into the list's bytes or into convertedKeys_, so they last no longer than the
  // reader and those bytes. Repeated keys are all kept, in file order, whereas value() merges
  // them.
  bool dictionary(uint64_t index, std::vector<std::string_view>* keys, std::vector<uint64_t>* values) {
    uint64_t at = 0, length = 0, start = 0;
    if (!offsetOf(index, &at)) return false;
    if ((b_[at] & 0xF0) != kDict || !extent(at, 2 * uint64_t(refSize_), &length, &start))
      return malformed(error_, "expected a dictionary");
    keys->resize(length);
    values->resize(length);
    for (uint64_t i = 0; i < length; ++i) {
      if (!keyView(bigEndian(start + i * refSize_, refSize_), &(*keys)[i])) return false;
      (*values)[i] = bigEndian(start + (length + i) * refSize_, refSize_);
    }
    return true;
  }

  bool value(uint64_t index, int depth, Value* out) {
    // The depth guards the recursion, the budget the total work: thirty arrays that each list the
    // next one twice take few bytes but would expand to about 2^30 values.
    if (depth > kMaxPropertyListDepth) return malformed(error_, "nested too deeply");
    if (budget_-- == 0) return malformed(error_, "shared collections expand too far");
    uint64_t at = 0;
    if (!offsetOf(index, &at)) return false;
    const uint8_t head = b_[at];
    const uint8_t type = head & 0xF0, low = head & 0x0F;
    switch (type) {
      case 0x00:
        if (head == kFalse || head == kTrue) {
          *out = Value(head == kTrue);
          return true;
        }
        return malformed(error_, "unexpected object");
      case kInt: {
        // Sizes are 1, 2, 4, 8 or 16 bytes, of which the low 64 bits count. Short ones are
        // unsigned: a single 0xFF is 255, and only eight or more bytes can give a negative number.
        if (low > 4 || !fits(at + 1, 1u << low)) return malformed(error_, "bad integer");
        *out = Value(int64_t(unsignedAt(at + 1, 1u << low)));
        return true;
      }
      case kReal:
        if (low == 2 && fits(at + 1, 4)) {
          *out = Value(double(std::bit_cast<float>(uint32_t(bigEndian(at + 1, 4)))));
          return true;
        }
        if (low == 3 && fits(at + 1, 8)) {
          *out = Value(std::bit_cast<double>(bigEndian(at + 1, 8)));
          return true;
        }
        return malformed(error_, "bad real");
      case kDate:
        if (low != 3 || !fits(at + 1, 8)) return malformed(error_, "bad date");
        *out = Value(Date{std::bit_cast<double>(bigEndian(at + 1, 8)) + kSecondsFrom1970To2001});
        return true;
      case kUid:
        if (!fits(at + 1, low + 1u)) return malformed(error_, "bad reference");
        *out = PropertyList::uid(unsignedAt(at + 1, low + 1u));
        return true;
      case kData: {
        uint64_t length = 0, start = 0;
        if (!extent(at, 1, &length, &start)) return false;
        const uint8_t* p = b_.data() + start;
        *out = Value(copyLargeData(p, size_t(length)));
        return true;
      }
      case kAscii:
      case kUtf16: {
        std::string s;
        if (!valueString(at, &s)) return false;
        *out = Value(std::move(s));
        return true;
      }
      case kArray:
      case kSet: {
        uint64_t length = 0, start = 0;
        // extent() comes first, so the length given to reserve() is already limited by the bytes
        // present.
        if (!extent(at, refSize_, &length, &start) || !enter(index)) return false;
        Array array;
        array.reserve(length);
        for (uint64_t i = 0; i < length; ++i) {
          Value item;
          if (!value(bigEndian(start + i * refSize_, refSize_), depth + 1, &item)) return false;
          array.push_back(std::move(item));
        }
        // Cleared once the items are read, so that the same collection may appear again elsewhere
        // in the tree; only one that contains itself is refused.
        state_[index] = 0;
        *out = Value(std::move(array));
        return true;
      }
      case kDict: {
        uint64_t length = 0, start = 0;
        if (!extent(at, 2 * uint64_t(refSize_), &length, &start) || !enter(index)) return false;
        Dictionary dict;
        for (uint64_t i = 0; i < length; ++i) {
          std::string key;
          Value item;
          if (!keyAt(bigEndian(start + i * refSize_, refSize_), &key) ||
              !value(bigEndian(start + (length + i) * refSize_, refSize_), depth + 1, &item))
            return false;
          // A repeated key keeps its last value. The hint at the end suits keys that arrive in
          // sorted order.
          dict.insert_or_assign(dict.end(), std::move(key), std::move(item));
        }
        state_[index] = 0;
        *out = Value(std::move(dict));
        return true;
      }
      default: return malformed(error_, "unexpected object");
    }
  }

 private:
  uint64_t bigEndian(uint64_t at, unsigned size) const {
    uint64_t v = 0;
    // No bounds are checked here: callers make sure of the range first and ask for at most eight
    // bytes, beyond which the high ones would be shifted out.
    for (unsigned i = 0; i < size; ++i) v = v << 8 | b_[at + i];
    return v;
  }
  // The low 64 bits of a big-endian number of any size.
  uint64_t unsignedAt(uint64_t at, unsigned size) const {
    return size > 8 ? bigEndian(at + size - 8, 8) : bigEndian(at, size);
  }
  // Objects lie between the header and the offset table.
  bool fits(uint64_t at, uint64_t size) const { return at <= table_ && size <= table_ - at; }

  bool offsetOf(uint64_t index, uint64_t* at) {
    // Each access by index passes here, so a reference taken from the list needs no check before
    // it is used. Success means that at least the marker byte lies in the object area.
    if (index >= count_) return malformed(error_, "reference out of range");
    *at = bigEndian(table_ + index * offsetSize_, offsetSize_);
    if (*at < kHeaderBytes || *at >= table_) return malformed(error_, "object out of range");
    return true;
  }

  // A sized object's element count and where its elements start, each `unit` bytes.
  bool extent(uint64_t at, uint64_t unit, uint64_t* length, uint64_t* start) {
    *length = b_[at] & 0x0F;
    *start = at + 1;
    // The longer form of the length, as marker() writes it: after 0x5F 0x10 0x14 the length is 20
    // and the elements start three bytes past the marker.
    if (*length == 0x0F) {
      if (!fits(*start, 1) || (b_[*start] & 0xF0) != kInt || (b_[*start] & 0x0F) > 4)
        return malformed(error_, "bad length");
      const unsigned size = 1u << (b_[*start] & 0x0F);
      if (!fits(*start + 1, size)) return malformed(error_, "bad length");
      *length = unsignedAt(*start + 1, size);
      *start += 1 + size;
    }
    // The division comes first because length times unit could wrap around for a forged length and
    // then seem to fit.
    if (*length > (table_ - std::min(*start, table_)) / unit || !fits(*start, *length * unit))
      return malformed(error_, "object runs past its end");
    return true;
  }

  bool enter(uint64_t index) {
    if (state_[index]) return malformed(error_, "a collection holds itself");
    state_[index] = 1;
    return true;
  }

  // A string value ends at its first NUL, Unicode ones too, as a write cuts it: a path read
  // with one named another file once written back.
  bool valueString(uint64_t at, std::string* out) {
    if (!string(at, out)) return false;
    if (const size_t nul = out->find('\0'); nul != std::string::npos) out->resize(nul);
    return true;
  }

  bool string(uint64_t at, std::string* out) {
    uint64_t length = 0, start = 0;
    if ((b_[at] & 0xF0) == kAscii) {
      if (!extent(at, 1, &length, &start)) return false;
      const char* p = reinterpret_cast<const char*>(b_.data() + start);
      // Cut before the repair, so malformed bytes after the NUL do not matter. UTF-16 text keeps
      // its NULs here: valueString() cuts them and keyAt() refuses them.
      const void* nul = std::memchr(p, 0, length);
      const std::string_view text(p, nul ? static_cast<const char*>(nul) - p : length);
      // Bytes above 127 have no place here: read as UTF-8, malformed ones as U+FFFD, as a write
      // would give them, so a value read is one that round-trips.
      if (isValidUTF8(text))
        out->assign(text);
      else
        *out = repairedUTF8(text);
      return true;
    }
    if (!extent(at, 2, &length, &start)) return false;
    out->clear();
    out->reserve(length);
    for (uint64_t i = 0; i < length; ++i) {
      char32_t unit = char32_t(bigEndian(start + 2 * i, 2));
      // A high surrogate counts only with a low one right after it: 0xD83D 0xDE00 gives 0x1F600
      // and uses both units. A lone half becomes U+FFFD, and the unit after it is read on its own.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
        const char32_t next = char32_t(bigEndian(start + 2 * (i + 1), 2));
        if (next >= 0xDC00 && next <= 0xDFFF) {
          appendUTF8(*out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          ++i;
          continue;
        }
      }
      appendUTF8(*out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
    }
    return true;
  }

  bool keyAt(uint64_t index, std::string* key) {
    uint64_t at = 0;
    if (!offsetOf(index, &at)) return false;
    const uint8_t type = b_[at] & 0xF0;
    if (type != kAscii && type != kUtf16) return malformed(error_, "a dictionary key is no string");
    if (type == kAscii) {
      uint64_t length = 0, start = 0;
      if (!extent(at, 1, &length, &start)) return false;
      // Must look at the raw bytes, since string() would shorten the key silently and two
      // different keys could become one.
      if (std::memchr(b_.data() + start, 0, length)) return malformed(error_, "a dictionary key holds a NUL");
    }
    if (!string(at, key)) return false;
    if (key->find('\0') != std::string::npos) return malformed(error_, "a dictionary key holds a NUL");
    return true;
  }

  // A key in place: ASCII keys are their bytes, others (UTF-16, malformed bytes) are converted once.
  bool keyView(uint64_t index, std::string_view* key) {
    uint64_t at = 0, length = 0, start = 0;
    if (!offsetOf(index, &at)) return false;
    if ((b_[at] & 0xF0) == kAscii) {
      if (!extent(at, 1, &length, &start)) return false;
      if (std::memchr(b_.data() + start, 0, length)) return malformed(error_, "a dictionary key holds a NUL");
      *key = {reinterpret_cast<const char*>(b_.data() + start), length};
      // ASCII and valid UTF-8 need no copy; malformed bytes go on to the conversion below.
      if (isValidUTF8(*key)) return true;
    }
    auto it = convertedKeys_.find(index);
    if (it == convertedKeys_.end()) {
      std::string converted;
      if (!keyAt(index, &converted)) return false;
      // Cached by object index, so a key shared by many dictionaries is converted once. Elements
      // of an unordered_map stay put when it grows, so views handed out earlier remain valid.
      it = convertedKeys_.emplace(index, std::move(converted)).first;
    }
    *key = it->second;
    return true;
  }

  std::span<const uint8_t> b_;
  Error* error_;
  std::unordered_map<uint64_t, std::string> convertedKeys_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, table_ = 0, root_ = 0;
  std::vector<uint8_t> state_;  // 1 while a collection's items are read
  uint64_t budget_ = 0;
};

}  // namespace

bool BinaryPropertyList::isBinary(std::span<const uint8_t> bytes) {
  // Looks only at the first six bytes, while open() also wants the version "00": a list that
  // begins "bplist01" is binary here and still fails to read.
  return bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0;
}

std::optional<Data> BinaryPropertyList::write(const Value& value, Error* error) {
  Writer writer;
  uint64_t root = 0;
  if (!writer.add(value, &root, error)) return std::nullopt;
  return writer.finish();
}

std::optional<Value> BinaryPropertyList::read(std::span<const uint8_t> bytes, Error* error) {
  Reader reader(bytes, error);
  Value value;
  if (!reader.open() || !reader.value(reader.root(), 0, &value)) return std::nullopt;
  return value;
}

struct BinaryPropertyList::Objects::Impl {
  Impl(std::span<const uint8_t> bytes, Error* error) : reader(bytes, error) {}
  Reader reader;
};

BinaryPropertyList::Objects::Objects() = default;
BinaryPropertyList::Objects::~Objects() = default;

// On failure the reader is dropped, also one from an earlier open(). Views from dictionary() end
// with the reader they came from.
bool BinaryPropertyList::Objects::open(std::span<const uint8_t> bytes, Error* error) {
  impl_ = std::make_unique<Impl>(bytes, error);
  if (impl_->reader.open()) return true;
  impl_.reset();
  return false;
}

// Answers 0 when no list is open. The methods below use impl_ directly, so they may be called only
// after a successful open().
uint64_t BinaryPropertyList::Objects::root() const { return impl_ ? impl_->reader.root() : 0; }
bool BinaryPropertyList::Objects::kind(uint64_t index, Kind* kind) { return impl_->reader.kind(index, kind); }
// Depth is counted from the object asked for, not from the root; the expansion budget is set by
// open() and shared by all calls.
bool BinaryPropertyList::Objects::value(uint64_t index, Value* out) { return impl_->reader.value(index, 0, out); }
bool BinaryPropertyList::Objects::uid(uint64_t index, uint64_t* out) { return impl_->reader.uid(index, out); }
bool BinaryPropertyList::Objects::string(uint64_t index, std::string* out) {
  return impl_->reader.stringAt(index, out);
}
bool BinaryPropertyList::Objects::array(uint64_t index, std::vector<uint64_t>* items) {
  return impl_->reader.array(index, items);
}
bool BinaryPropertyList::Objects::dictionary(uint64_t index, std::vector<std::string_view>* keys,
                                             std::vector<uint64_t>* values) {
  return impl_->reader.dictionary(index, keys, values);
}

}  // namespace platform
