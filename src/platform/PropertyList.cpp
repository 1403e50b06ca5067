/*
 * Converts Value trees to property-list bytes and back, and reads and writes such bytes as files.
 * The binary form is left to BinaryPropertyList; XML is written through a libplist tree built by
 * toNode and read by pugixml followed by XmlReader. readFile collects the whole file before parse
 * picks the form from the bytes themselves. writeFile serialises first and touches the disk only
 * when that worked, through writeBytes, which puts a finished temporary file in the target's
 * place. Failures come back as an empty optional or false, with the reason in the caller's Error.
 */
#include "platform/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform/BinaryPropertyList.h"
#include "platform/LargeBuffers.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

// plist_free releases a node with all its children, so a Node must give up a child once it hangs
// in a parent.
struct PlistDeleter {
  void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistDeleter>;

// Splits a date into whole seconds since 2001 and 0 to 999999 microseconds. Rounding down keeps
// the second part positive for earlier dates: -0.25 s becomes -1 s and 750000 microseconds. On
// false the outputs are untouched.
bool dateParts(const Date& date, int32_t* sec, int32_t* usec) {
  double since2001 = date.secondsSince1970 - kSecondsFrom1970To2001;
  if (!std::isfinite(since2001)) return false;
  double whole = std::floor(since2001);
  long long micro = std::llround((since2001 - whole) * 1e6);
  // Rounding can fill up the second: 4.9999999 s gives 1000000 microseconds, which is carried to 5
  // s and 0.
  if (micro >= 1000000) {
    whole += 1;
    micro -= 1000000;
  }
  // Checked after the carry, which can itself push the seconds past 32 bits.
  if (whole < INT32_MIN || whole > INT32_MAX) return false;
  *sec = static_cast<int32_t>(whole);
  *usec = static_cast<int32_t>(micro);
  return true;
}

// Builds the tree depth first. One null or out-of-range date anywhere fails the whole value, and
// the nodes built so far are freed as their Node owners go out of scope.
Node toNode(const Value& value, Error* error) {
  switch (value.type()) {
    case Value::Type::Null:
      setError(error, PropertyList::kErrorDomain, PropertyList::kErrorNotRepresentable,
               "null has no property-list form");
      return nullptr;
    case Value::Type::Bool: return Node(plist_new_bool(value.toBool() ? 1 : 0));
    // The 64 bits are passed unchanged, so -1 travels as 18446744073709551615; XmlReader::integer
    // turns that number back into -1.
    case Value::Type::Integer: return Node(plist_new_uint(static_cast<uint64_t>(value.toInt())));
    case Value::Type::Real: return Node(plist_new_real(value.toDouble()));
    // A property-list string is Unicode: malformed bytes would cut it short when written.
    case Value::Type::String: return Node(plist_new_string(repairedUTF8(value.stringValue()).c_str()));
    case Value::Type::Data: {
      const Data& d = value.dataValue();
      return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Type::Date: {
      int32_t sec = 0, usec = 0;
      if (!dateParts(value.dateValue(), &sec, &usec)) {
        setError(error, PropertyList::kErrorDomain, PropertyList::kErrorNotRepresentable,
                 "date out of the property-list range");
        return nullptr;
      }
      return Node(plist_new_date(sec, usec));
    }
    case Value::Type::Array: {
      Node array(plist_new_array());
      for (const Value& item : value.arrayValue()) {
        Node child = toNode(item, error);
        if (!child) return nullptr;
        // The array owns the child from here on; without release() it would be freed twice.
        plist_array_append_item(array.get(), child.release());
      }
      return array;
    }
    case Value::Type::Dictionary: {
      // Has to come before the general case, since a UID is itself a dictionary with one entry.
      if (PropertyList::isUid(value)) return Node(plist_new_uid(PropertyList::uidValue(value)));
      Node dict(plist_new_dict());
      for (const auto& [key, item] : value.dictionaryValue()) {
        Node child = toNode(item, error);
        if (!child) return nullptr;
        // Setting an existing key replaces its value, so of two keys that become equal by repair
        // the later one holds.
        plist_dict_set_item(dict.get(), repairedUTF8(key).c_str(), child.release());
      }
      return dict;
    }
  }
  return nullptr;
}

// The XML form read with pugixml, whose parser keeps no stack of its own: the depth bound is
// applied here, as the elements are turned into values, so no markup the document hides its
// tags in can get a deeper tree past it. Scalars are read as libplist read them, so files it
// wrote read the same.
class XmlReader {
 public:
  explicit XmlReader(Error* error) : error_(error) {}

  // The root is read at depth 0 and each container reads its children one deeper, so checking on
  // entry also bounds the recursion. *out is written only on success.
  bool read(const pugi::xml_node& element, int depth, Value* out) {
    if (depth > kMaxPropertyListDepth) return fail("property list nested too deeply");
    const std::string_view name = element.name();
    if (name == "dict") return dictionary(element, depth, out);
    if (name == "array") {
      Array array;
      for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        // White space between elements arrives as text nodes because the parser is told to keep
        // it.
        if (child.type() != pugi::node_element) continue;
        Value item;
        if (!read(child, depth + 1, &item)) return false;
        array.push_back(std::move(item));
      }
      *out = Value(std::move(array));
      return true;
    }
    if (name == "true" || name == "false") {
      *out = Value(name == "true");
      return true;
    }
    std::string text;
    if (!textOf(element, &text)) return false;
    // A string keeps its surrounding white space; the numbers and dates below are trimmed first.
    if (name == "string") {
      *out = Value(std::move(text));
      return true;
    }
    if (name == "integer") return integer(trimmed(text), out);
    if (name == "real") return real(trimmed(text), out);
    if (name == "date") return date(trimmed(text), out);
    if (name == "data") return data(text, out);
    return fail("unknown property-list element <" + std::string(name) + ">");
  }

 private:
  bool fail(const std::string& why) { return setError(error_, PropertyList::kErrorDomain, PropertyList::kErrorMalformed, why); }

  bool dictionary(const pugi::xml_node& element, int depth, Value* out) {
    Dictionary dict;
    // Holds the key still waiting for its value. While it is empty the next element must be a key;
    // while it is set the next element is taken as the value, so two keys in a row fail in read(),
    // which knows no such element.
    std::optional<std::string> key;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      if (!key) {
        if (std::string_view(child.name()) != "key") return fail("dictionary value without a key");
        key.emplace();
        if (!textOf(child, &*key)) return false;
        continue;
      }
      Value item;
      if (!read(child, depth + 1, &item)) return false;
      dict[std::move(*key)] = std::move(item);  // a repeated key: the last one holds
      // Moving the text out leaves the optional set; without the reset the next key would be read
      // as a value.
      key.reset();
    }
    if (key) return fail("dictionary key without a value");
    *out = Value(std::move(dict));
    return true;
  }

  // Text and CDATA of a scalar element; markup inside one is no property list.
  bool textOf(const pugi::xml_node& element, std::string* text) {
    // Pieces are joined in document order, so the text "a" followed by a CDATA section "b" reads
    // as "ab".
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) *text += child.value();
      else if (child.type() == pugi::node_element) return fail("element inside <" + std::string(element.name()) + ">");
    }
    return true;
  }

  static std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  }

  // Decimal, or hexadecimal and octal with C's prefixes; beyond 64 bits it saturates.
  bool integer(const std::string& text, Value* out) {
    // The sign is taken off here and applied in unsigned arithmetic, where wrapping is defined:
    // "-5" becomes 0 - 5 and, as a signed number, -5. Base 0 lets the prefix choose, so "0x10" is
    // 16 and "010" is 8. Text without digits gives 0.
    const bool negative = !text.empty() && text[0] == '-';
    const char* digits = text.c_str() + (!text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0);
    const uint64_t magnitude = std::strtoull(digits, nullptr, 0);
    *out = Value(static_cast<int64_t>(negative ? uint64_t(0) - magnitude : magnitude));
    return true;
  }

  // Whatever number the text begins with, in any locale; none is 0.
  bool real(const std::string& text, Value* out) {
    // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
    const char* first = text.c_str() + (!text.empty() && text[0] == '+' ? 1 : 0);
    double value = 0;
    // On failure from_chars leaves value alone, so text without a number, or with one too large
    // for a double, reads as 0.
    std::from_chars(first, text.c_str() + text.size(), value);
    *out = Value(value);
    return true;
  }

  // ISO 8601 in UTC to the second, as the form writes it.
  bool date(const std::string& text, Value* out) {
    int fields[6] = {};
    const char separators[6] = {'-', '-', 'T', ':', ':', 'Z'};
    const char* p = text.c_str();
    const char* end = p + text.size();
    for (int i = 0; i < 6; ++i) {
      // Each number must be followed by its own separator, the last by 'Z'. Reaching the end is
      // tested before *next is read.
      const auto [next, ec] = std::from_chars(p, end, fields[i]);
      if (ec != std::errc() || next == end || *next != separators[i]) return fail("malformed date");
      p = next + 1;
    }
    using namespace std::chrono;
    const year_month_day day{year(fields[0]), month(unsigned(fields[1])), std::chrono::day(unsigned(fields[2]))};
    // Nothing may follow the 'Z', and day.ok() refuses days the calendar lacks, such as 30
    // February. Second 60 is let through for leap seconds and runs over into the next minute in
    // the sum below.
    if (p != end || !day.ok() || fields[3] < 0 || fields[3] > 23 || fields[4] < 0 || fields[4] > 59 || fields[5] < 0 ||
        fields[5] > 60)
      return fail("malformed date");
    // For example, 1970-01-02T00:00:10Z gives 86400 + 10 = 86410 seconds.
    const auto seconds = sys_days(day).time_since_epoch() + hours(fields[3]) + minutes(fields[4]) + std::chrono::seconds(fields[5]);
    *out = Value(Date{double(duration_cast<std::chrono::seconds>(seconds).count())});
    return true;
  }

  // Base64; white space and other characters outside the alphabet are skipped, '=' ends it.
  bool data(const std::string& text, Value* out) {
    Data bytes;
    // Four characters carry three bytes, so this is enough room; skipped characters only make it
    // too generous.
    bytes.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
      if (c == '=') break;
      int v;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      else if (c >= '0' && c <= '9') v = c - '0' + 52;
      else if (c == '+') v = 62;
      else if (c == '/') v = 63;
      else continue;
      // Each character adds six bits at the low end; four of them make 24 bits, written out as
      // three bytes from the top.
      bits = (bits << 6) | uint32_t(v);
      if (++count == 4) {
        bytes.push_back(uint8_t(bits >> 16));
        bytes.push_back(uint8_t(bits >> 8));
        bytes.push_back(uint8_t(bits));
        bits = 0;
        count = 0;
      }
    }
    // Two characters left over hold 12 bits, of which the top 8 are a byte; three hold 18 bits and
    // give two bytes. "TQ==" leaves 19 * 64 + 16 = 1232, and 1232 >> 4 is 77, the letter M. A
    // single leftover character holds less than a byte and is dropped.
    if (count >= 2) bytes.push_back(uint8_t(bits >> (6 * count - 8)));
    if (count == 3) bytes.push_back(uint8_t(bits >> 2));
    *out = Value(std::move(bytes));
    return true;
  }

  Error* error_;
};

std::optional<Value> parseXml(std::span<const uint8_t> bytes, Error* error) {
  auto malformedXml = [&](const std::string& why) {
    setError(error, PropertyList::kErrorDomain, PropertyList::kErrorMalformed, why);
    return std::nullopt;
  };
  // No XML holds a NUL, and the parser would take one for the end of its text.
  if (std::memchr(bytes.data(), 0, bytes.size())) return malformedXml("data is not a property list");
  pugi::xml_document document;
  // Texts keep their white space and line ends as written; declarations, document types,
  // processing instructions and comments are skipped.
  const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size(), options);
  if (!parsed) return malformedXml(std::string("data is not a property list: ") + parsed.description());
  pugi::xml_node root = document.document_element();
  // The plist wrapper is optional: without it the document's root is read as the value. Inside it
  // only the first element counts.
  if (std::string_view(root.name()) == "plist") {
    root = root.find_child([](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
    if (!root) return malformedXml("empty property list");
  }
  Value value;
  if (!XmlReader(error).read(root, 0, &value)) return std::nullopt;
  return value;
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  // Takes ownership; a negative number, as a failed open returns, means there is nothing to close.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Gives up ownership, so the caller can close the descriptor itself and see the result without a
  // second close.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Takes the error number as an argument because building the message may change errno.
bool ioError(Error* error, const std::string& what, const std::filesystem::path& path, int err) {
  return setError(error, PropertyList::kErrorDomain, PropertyList::kErrorIO,
                  what + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

// The index has to stay below 2^63: a larger one turns negative here, and isUid would not
// recognise it.
Value PropertyList::uid(uint64_t index) {
  return Value(Dictionary{{kUidKey, Value(static_cast<int64_t>(index))}});
}

// Goes by shape alone, so a dictionary from elsewhere whose only entry is a non-negative integer
// under this key counts as a UID too.
bool PropertyList::isUid(const Value& value) {
  if (!value.isDictionary()) return false;
  const Dictionary& d = value.dictionaryValue();
  if (d.size() != 1) return false;
  auto it = d.find(kUidKey);
  return it != d.end() && it->second.isInteger() && it->second.toInt() >= 0;
}

// 0 is also a valid index, so only isUid tells a UID of 0 from a value that is none.
uint64_t PropertyList::uidValue(const Value& value) {
  return isUid(value) ? static_cast<uint64_t>(value[kUidKey].toInt()) : 0;
}

// Names the same failures as toNode, null and dates out of range at any depth, without building
// nodes. A change to what toNode accepts belongs here too.
bool PropertyList::isRepresentable(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null: return false;
    case Value::Type::Date: {
      int32_t sec, usec;
      return dateParts(value.dateValue(), &sec, &usec);
    }
    case Value::Type::Array:
      for (const Value& item : value.arrayValue())
        if (!isRepresentable(item)) return false;
      return true;
    case Value::Type::Dictionary:
      for (const auto& [key, item] : value.dictionaryValue())
        if (!isRepresentable(item)) return false;
      return true;
    default: return true;
  }
}

std::optional<Data> PropertyList::serialize(const Value& value, Format format, Error* error) {
  if (format == Format::Binary) return BinaryPropertyList::write(value, error);
  Node root = toNode(value, error);
  if (!root) return std::nullopt;
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &bytes, &length);
  if (!bytes) {
    setError(error, kErrorDomain, kErrorNotRepresentable, "libplist could not write the value");
    return std::nullopt;
  }
  // The buffer is libplist's, so it is copied and then released with the library's own function.
  Data out(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
  plist_to_xml_free(bytes);
  return out;
}

std::optional<Value> PropertyList::parse(std::span<const uint8_t> bytes, Error* error) {
  // Empty input stops here, so parseXml always has at least one byte; the upper limit is
  // 4294967295 bytes.
  if (bytes.empty() || bytes.size() > UINT32_MAX) {
    setError(error, kErrorDomain, kErrorMalformed, "no property-list data");
    return std::nullopt;
  }
  if (BinaryPropertyList::isBinary(bytes)) return BinaryPropertyList::read(bytes, error);
  return parseXml(bytes, error);
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path, Error* error) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    ioError(error, "cannot open", path, errno);
    return std::nullopt;
  }
  // Read straight into one buffer of the file's size, neither zeroed first nor copied through a
  // smaller block: the preferences file carries the last-played list (megabytes) and every pass
  // over it shows at the start. A byte more than the size sees the end at once; a file that grew
  // or tells no size (a pipe) gets a larger buffer.
  struct stat st {};
  // A file of 1000 bytes gets 1001: the first read takes 1000, and the second has one byte of room
  // left and answers 0, the end. Without a known size the buffer starts at 65536 bytes.
  size_t capacity = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? size_t(st.st_size) + 1 : size_t(1) << 16;
  auto buffer = std::make_unique<LargeBuffer>(capacity);
  size_t size = 0;
  for (;;) {
    // There must be room before each read, since a read of zero bytes answers 0 and would pass for
    // the end of the file.
    if (size == capacity) {
      auto larger = std::make_unique<LargeBuffer>(capacity * 2);
      std::memcpy(larger->data(), buffer->data(), size);
      buffer = std::move(larger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd.get(), buffer->data() + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ioError(error, "cannot read", path, errno);
      return std::nullopt;
    }
    if (n == 0) break;
    size += size_t(n);
  }
  return parse(std::span<const uint8_t>(buffer->data(), size), error);
}

bool PropertyList::writeFile(const Value& value, const std::filesystem::path& path,
                             Format format, Error* error, std::filesystem::perms mode) {
  std::optional<Data> bytes = serialize(value, format, error);
  return bytes && writeBytes(*bytes, path, error, mode);
}

// The temporary file lies in the target's own folder because rename() replaces a file in one step
// only within a file system; a reader finds either the old content or the whole new one. The order
// matters: mode, content, flush and close all come before the rename.
bool PropertyList::writeBytes(std::span<const uint8_t> bytes, const std::filesystem::path& path, Error* error,
                              std::filesystem::perms mode) {
  std::filesystem::path dir = path.parent_path();
  // A bare file name has no parent path; its folder is the current one.
  if (dir.empty()) dir = ".";
  // GCC 12 sees an overlapping copy in the inlined string concatenation that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
#pragma GCC diagnostic pop
  FileDescriptor fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.get() < 0) return ioError(error, "cannot create a temporary file for", path, errno);
  // mkostemp has written the real name over the X's by now, so the copy is the name to rename or
  // remove.
  const std::string tmpPath = tmpl;
  auto fail = [&](const char* what) {
    // Saved first, since closing and unlinking may overwrite errno.
    int err = errno;
    fd.reset();
    ::unlink(tmpPath.c_str());
    return ioError(error, what, path, err);
  };

  // mkostemp creates the file with mode 0600; fchmod sets the wanted mode regardless of the umask,
  // before the file appears under its final name.
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail("cannot set the mode of");
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that answers 0 sets no errno, so the message gets a definite reason.
      if (n == 0) errno = EIO;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Without this flush a crash after the rename could leave the target's name on a file whose
  // content never reached the disk.
  if (::fsync(fd.get()) != 0) return fail("cannot flush");
  // release() comes first so that fail() does not close the same number again, which another
  // thread may hold by then.
  if (::close(fd.release()) != 0) return fail("cannot close");
  if (::rename(tmpPath.c_str(), path.c_str()) != 0) return fail("cannot replace");
  // Make the rename itself durable.
  FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The file is already replaced here, so a folder that cannot be opened or flushed does not turn
  // the result into a failure.
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

}  // namespace platform
