#include "platform/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "platform/Utf8.h"

namespace platform {
namespace {

bool startsWith(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
  return at + text.size() <= bytes.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

size_t findFrom(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const size_t found = all.find(text, at);
  return found == std::string_view::npos ? bytes.size() : found + text.size();
}

// Whether the XML text nests arrays and dictionaries deeper than the bound. The library that
// parses it walks and frees its tree recursively, so a file nesting them far deeper would run
// the stack out: the text is measured first, in one flat pass. Comments, CDATA, declarations and
// self-closed tags do not count; text holds no "<" of its own in well-formed XML.
bool xmlNestsTooDeeply(std::span<const uint8_t> bytes) {
  int depth = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] != '<') {
      ++at;
      continue;
    }
    if (startsWith(bytes, at, "<!--")) {
      at = findFrom(bytes, at + 4, "-->");
      continue;
    }
    if (startsWith(bytes, at, "<![CDATA[")) {
      at = findFrom(bytes, at + 9, "]]>");
      continue;
    }
    const bool closing = startsWith(bytes, at, "</");
    size_t name = at + (closing ? 2 : 1);
    const bool container = startsWith(bytes, name, "array") || startsWith(bytes, name, "dict");
    const size_t end = findFrom(bytes, name, ">");
    if (container) {
      const size_t after = name + (startsWith(bytes, name, "array") ? 5 : 4);
      const bool wholeName = after < bytes.size() && (bytes[after] == '>' || bytes[after] == '/' ||
                                                      bytes[after] == ' ' || bytes[after] == '\t' ||
                                                      bytes[after] == '\n' || bytes[after] == '\r');
      const bool selfClosed = end <= bytes.size() && end >= 2 && bytes[end - 2] == '/';
      if (wholeName && closing) --depth;
      else if (wholeName && !selfClosed && ++depth > kMaxPropertyListDepth) return true;
    }
    at = end;
  }
  return false;
}


struct PlistDeleter {
  void operator()(void* node) const noexcept { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistDeleter>;

bool dateParts(const Date& date, int32_t* sec, int32_t* usec) {
  double since2001 = date.secondsSince1970 - kSecondsFrom1970To2001;
  if (!std::isfinite(since2001)) return false;
  double whole = std::floor(since2001);
  long long micro = std::llround((since2001 - whole) * 1e6);
  if (micro >= 1000000) {
    whole += 1;
    micro -= 1000000;
  }
  if (whole < INT32_MIN || whole > INT32_MAX) return false;
  *sec = static_cast<int32_t>(whole);
  *usec = static_cast<int32_t>(micro);
  return true;
}

// The stored seconds of a date node whose whole part is zero. libplist's accessors drop the
// sign of the fraction, so the node is written alone in the binary form, which holds the date
// as marker 0x33 and a big-endian double right after the 8-byte header.
std::optional<double> exactSubSecondDate(plist_t node) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  std::optional<double> result;
  if (bytes && length >= 17 && static_cast<uint8_t>(bytes[8]) == 0x33) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<uint8_t>(bytes[9 + i]);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    result = value;
  }
  if (bytes) plist_to_bin_free(bytes);
  return result;
}

Date dateFromNode(plist_t node) {
  int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // libplist gives the whole seconds truncated toward zero and the fraction without its sign.
  double since2001 = sec < 0 ? sec - usec / 1e6 : sec + usec / 1e6;
  if (sec == 0 && usec != 0) since2001 = exactSubSecondDate(node).value_or(since2001);
  return Date{since2001 + kSecondsFrom1970To2001};
}

Node toNode(const Value& value, Error* error) {
  switch (value.type()) {
    case Value::Type::Null:
      setError(error, PropertyList::kErrorDomain, PropertyList::kErrorNotRepresentable,
               "null has no property-list form");
      return nullptr;
    case Value::Type::Bool: return Node(plist_new_bool(value.toBool() ? 1 : 0));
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
        plist_array_append_item(array.get(), child.release());
      }
      return array;
    }
    case Value::Type::Dictionary: {
      if (PropertyList::isUid(value)) return Node(plist_new_uid(PropertyList::uidValue(value)));
      Node dict(plist_new_dict());
      for (const auto& [key, item] : value.dictionaryValue()) {
        Node child = toNode(item, error);
        if (!child) return nullptr;
        plist_dict_set_item(dict.get(), repairedUTF8(key).c_str(), child.release());
      }
      return dict;
    }
  }
  return nullptr;
}

bool fromNode(plist_t node, int depth, Value* out, Error* error) {
  if (depth > kMaxPropertyListDepth)
    return setError(error, PropertyList::kErrorDomain, PropertyList::kErrorMalformed,
                    "property list nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      *out = Value(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      *out = Value(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      *out = Value(d);
      return true;
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      *out = Value(std::string(s ? s : "", s ? length : 0));
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      const auto* bytes = reinterpret_cast<const uint8_t*>(p);
      *out = Value(p ? Data(bytes, bytes + length) : Data{});
      return true;
    }
    case PLIST_DATE: *out = Value(dateFromNode(node)); return true;
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      *out = PropertyList::uid(u);
      return true;
    }
    case PLIST_ARRAY: {
      Array array;
      uint32_t count = plist_array_get_size(node);
      array.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        Value item;
        if (!fromNode(plist_array_get_item(node, i), depth + 1, &item, error)) return false;
        array.push_back(std::move(item));
      }
      *out = Value(std::move(array));
      return true;
    }
    case PLIST_DICT: {
      Dictionary dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      bool ok = true;
      while (ok) {
        char* key = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, it, &key, &child);
        if (!child) {
          std::free(key);
          break;
        }
        Value item;
        ok = fromNode(child, depth + 1, &item, error);
        if (ok) dict[key ? key : ""] = std::move(item);
        std::free(key);
      }
      std::free(it);
      if (!ok) return false;
      *out = Value(std::move(dict));
      return true;
    }
    default:
      return setError(error, PropertyList::kErrorDomain, PropertyList::kErrorMalformed,
                      "unexpected property-list node");
  }
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool ioError(Error* error, const std::string& what, const std::filesystem::path& path, int err) {
  return setError(error, PropertyList::kErrorDomain, PropertyList::kErrorIO,
                  what + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

Value PropertyList::uid(uint64_t index) {
  return Value(Dictionary{{kUidKey, Value(static_cast<int64_t>(index))}});
}

bool PropertyList::isUid(const Value& value) {
  if (!value.isDictionary()) return false;
  const Dictionary& d = value.dictionaryValue();
  if (d.size() != 1) return false;
  auto it = d.find(kUidKey);
  return it != d.end() && it->second.isInteger() && it->second.toInt() >= 0;
}

uint64_t PropertyList::uidValue(const Value& value) {
  return isUid(value) ? static_cast<uint64_t>(value[kUidKey].toInt()) : 0;
}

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
  Data out(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
  plist_to_xml_free(bytes);
  return out;
}

std::optional<Value> PropertyList::parse(std::span<const uint8_t> bytes, Error* error) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) {
    setError(error, kErrorDomain, kErrorMalformed, "no property-list data");
    return std::nullopt;
  }
  if (BinaryPropertyList::isBinary(bytes)) return BinaryPropertyList::read(bytes, error);
  if (xmlNestsTooDeeply(bytes)) {
    setError(error, kErrorDomain, kErrorMalformed, "property list nested too deeply");
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), &raw);
  Node root(raw);
  if (!root) {
    setError(error, kErrorDomain, kErrorMalformed, "data is not a property list");
    return std::nullopt;
  }
  Value value;
  if (!fromNode(root.get(), 0, &value, error)) return std::nullopt;
  return value;
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path, Error* error) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    ioError(error, "cannot open", path, errno);
    return std::nullopt;
  }
  // Read in large blocks: the preferences file carries the last-played list (megabytes).
  Data bytes;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) bytes.reserve(size_t(st.st_size));
  uint8_t block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ioError(error, "cannot read", path, errno);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), block, block + n);
  }
  return parse(bytes, error);
}

bool PropertyList::writeFile(const Value& value, const std::filesystem::path& path,
                             Format format, Error* error, std::filesystem::perms mode) {
  std::optional<Data> bytes = serialize(value, format, error);
  return bytes && writeBytes(*bytes, path, error, mode);
}

bool PropertyList::writeBytes(std::span<const uint8_t> bytes, const std::filesystem::path& path, Error* error,
                              std::filesystem::perms mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // GCC 12 sees an overlapping copy in the inlined string concatenation that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
#pragma GCC diagnostic pop
  FileDescriptor fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.get() < 0) return ioError(error, "cannot create a temporary file for", path, errno);
  const std::string tmpPath = tmpl;
  auto fail = [&](const char* what) {
    int err = errno;
    fd.reset();
    ::unlink(tmpPath.c_str());
    return ioError(error, what, path, err);
  };

  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail("cannot set the mode of");
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail("cannot flush");
  if (::close(fd.release()) != 0) return fail("cannot close");
  if (::rename(tmpPath.c_str(), path.c_str()) != 0) return fail("cannot replace");
  // Make the rename itself durable.
  FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

}  // namespace platform
