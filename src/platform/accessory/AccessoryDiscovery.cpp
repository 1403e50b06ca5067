/*
 * Turns udev property sets and environment entries into accessories, and opens their terminals. A
 * udev event goes through the property reader and the protocol table on arrival, but needs only
 * the device node on removal. The environment parser bypasses the table, since its entries carry
 * their own protocols. Neither path assigns a connection id.
 */
#include "platform/accessory/AccessoryDiscovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

namespace platform {

namespace {

std::string propertyOf(const DeviceProperties& p, const std::string& key) {
  const auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

// The whole string must be one to four hex digits: "0403" gives 1027, while "0x12" stops at the x
// and is refused. The length limit keeps the cast from losing bits.
std::optional<uint16_t> hexId(const std::string& s) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (s.empty() || s.size() > 4 || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// udev's *_ENC values escape blanks and other bytes as \xNN.
std::string decodeUdevText(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned v = 0;
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
        std::from_chars(s.data() + i + 2, s.data() + i + 4, v, 16).ec == std::errc()) {
      out.push_back(static_cast<char>(v));
      // Together with the loop's own step this passes the four characters of an escape, so
      // "a\x20b" becomes "a b".
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The encoded form is preferred because it keeps real underscores apart from blanks. The plain
// form cannot, so there "USB_Serial" reads as "USB Serial".
std::string textProperty(const DeviceProperties& p, const std::string& key) {
  const std::string encoded = propertyOf(p, key + "_ENC");
  if (!encoded.empty()) return decodeUdevText(encoded);
  std::string plain = propertyOf(p, key);
  for (auto& c : plain)
    if (c == '_') c = ' ';
  return plain;
}

const char* kindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "a character device";
}

}  // namespace

int openTerminalDevice(const std::string& path, int flags, std::string* reason) {
  const auto refuse = [&](const std::string& why, int error) {
    if (reason) *reason = path + ": " + why;
    // Set last, since building the reason may itself change errno.
    errno = error;
    return -1;
  };
  // Looked at before opening: opening some character devices (a watchdog, say) already acts. A
  // link is followed (udev names serial devices by links, /dev/serial/by-id/...): what it leads
  // to must be a terminal.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return refuse(std::strerror(errno), errno);
  if (!S_ISCHR(named.st_mode)) return refuse(std::string(kindOfFile(named.st_mode)) + ", not a terminal", ENOTTY);
  // Non-blocking, so that opening a serial line does not wait for a carrier; O_NOCTTY keeps the
  // terminal from becoming the process's controlling one.
  const int fd = ::open(path.c_str(), flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return refuse(std::strerror(error), error);
  }
  struct stat opened {};
  std::string why;
  // The path may lead elsewhere by now, so the descriptor must show the same device number as the
  // one examined before opening.
  if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != named.st_rdev)
    why = "replaced while it was opened";
  else if (!::isatty(fd))
    why = "a character device that is not a terminal";
  if (why.empty()) return fd;
  ::close(fd);
  // errno is set after the close, which could otherwise overwrite it.
  return refuse(why, ENOTTY);
}

std::optional<Accessory> accessoryFromDeviceProperties(const DeviceProperties& p, const AccessoryProtocolTable& table) {
  if (propertyOf(p, "SUBSYSTEM") != "tty") return std::nullopt;
  const std::string node = propertyOf(p, "DEVNAME");
  if (node.empty()) return std::nullopt;
  const auto vendor = hexId(propertyOf(p, "ID_VENDOR_ID"));
  const auto product = hexId(propertyOf(p, "ID_MODEL_ID"));
  // A device the table knows only by its product name is found by that (a built-in port has none).
  const std::string productName = textProperty(p, "ID_MODEL");
  // Both ids are needed for a lookup by id; if either is missing or malformed, zeros are passed
  // and the product name has to match.
  const auto* entry = vendor && product ? table.findUsb(*vendor, *product, productName)
                                        : table.findUsb(0, 0, productName);
  // An entry that carries ids is not accepted on its name alone when the device did not give both
  // of its own.
  if (entry && entry->hasIds && !(vendor && product)) entry = nullptr;
  if (!entry) return std::nullopt;
  Accessory a;
  a.devicePath = node;
  a.protocolStrings = entry->protocols;
  a.manufacturer = textProperty(p, "ID_VENDOR");
  // The device's own maker text wins, with the table's as the substitute; for the name below it is
  // the other way round.
  if (a.manufacturer.empty()) a.manufacturer = entry->manufacturer;
  a.modelNumber = productName;
  a.name = entry->name.empty() ? a.modelNumber : entry->name;
  a.serialNumber = propertyOf(p, "ID_SERIAL_SHORT");
  a.hardwareRevision = propertyOf(p, "ID_REVISION");
  return a;
}

DeviceEvent deviceEventFromUdev(const std::string& action, const DeviceProperties& properties,
                                const AccessoryProtocolTable& table) {
  DeviceEvent event;
  // Actions other than add and remove leave the event's kind at None.
  if (action == "add") {
    if (auto a = accessoryFromDeviceProperties(properties, table)) {
      event.kind = DeviceEvent::Kind::Connected;
      event.accessory = std::move(*a);
    }
  } else if (action == "remove" && propertyOf(properties, "SUBSYSTEM") == "tty") {
    event.devicePath = propertyOf(properties, "DEVNAME");
    if (!event.devicePath.empty()) event.kind = DeviceEvent::Kind::Disconnected;
  }
  return event;
}

// For example, "/dev/pts/3=a,b@Fake" gives the path /dev/pts/3, the protocols a and b, and the
// name Fake.
std::vector<Accessory> accessoriesFromEnvironment(const std::string& value) {
  std::vector<Accessory> out;
  std::istringstream entries(value);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    const auto eq = entry.find('=');
    // Skips an entry with no '=' or an empty path, including the blank one between two semicolons.
    if (eq == std::string::npos || eq == 0) continue;
    Accessory a;
    a.devicePath = entry.substr(0, eq);
    std::string rest = entry.substr(eq + 1);
    // The first '@' ends the protocols, so a name may contain further ones.
    const auto at = rest.find('@');
    if (at != std::string::npos) {
      a.name = rest.substr(at + 1);
      rest.resize(at);
    }
    std::istringstream protocols(rest);
    std::string protocol;
    while (std::getline(protocols, protocol, ','))
      if (!protocol.empty()) a.protocolStrings.push_back(protocol);
    // An accessory without a protocol is left out, so "/dev/pts/3=@Fake" adds nothing.
    if (a.protocolStrings.empty()) continue;
    if (a.name.empty()) a.name = a.devicePath;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace platform
