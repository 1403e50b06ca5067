// How a device becomes an accessory: a udev tty device (its property set) that the protocol table
// knows, or an entry of $ORVALO_ACCESSORIES, "PATH=PROTOCOL[,PROTOCOL...][@NAME]" entries separated
// by ';', which is how tests attach fakes on pseudo-terminals.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessory/Accessory.h"
#include "platform/accessory/AccessoryProtocolTable.h"

namespace platform {

using DeviceProperties = std::map<std::string, std::string>;

// The accessory a tty device stands for, without a connection id; none when it is not a tty, has
// no device node, or the table does not know its ids.
std::optional<Accessory> accessoryFromDeviceProperties(const DeviceProperties& properties,
                                                       const AccessoryProtocolTable& table);

// What a udev event of a tty means: an accessory that arrived, the device node of one that went
// (any node: the manager knows which are accessories), or nothing.
struct DeviceEvent {
  enum class Kind { None, Connected, Disconnected } kind = Kind::None;
  Accessory accessory;     // Connected
  std::string devicePath;  // Disconnected
};
DeviceEvent deviceEventFromUdev(const std::string& action, const DeviceProperties& properties,
                                const AccessoryProtocolTable& table);

// The accessories named by the variable's value; malformed entries are skipped.
std::vector<Accessory> accessoriesFromEnvironment(const std::string& value);

// Opens a device named by path (non-blocking, no controlling terminal, close-on-exec) only when
// it is a terminal: a character device that is a tty, reached through links if the path is one
// (/dev/serial/by-id/...). A FIFO or a regular file (a song, say), named or linked to, would take
// the protocol's bytes as data. -1, with errno and a reason naming the path, otherwise.
int openTerminalDevice(const std::string& path, int flags, std::string* reason = nullptr);

}  // namespace platform
