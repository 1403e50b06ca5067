// A Bluetooth stack as a test's peer on the session bus (a private one the test runs under): it
// owns org.bluez and serves what a client of BlueZ's D-Bus interface sees: an object manager at
// "/" listing org.bluez.Device1 objects (Address, Name, Alias, UUIDs, Connected, with
// InterfacesAdded/Removed and PropertiesChanged), org.bluez.ProfileManager1 at /org/bluez
// recording the profiles registered, and Device1.ConnectProfile, which opens a socket pair as the
// "RFCOMM channel" and hands one end to the profile's Profile1.NewConnection, keeping the other
// end as the accessory's side. Written from BlueZ's published D-Bus interfaces, apart from the
// client code under test; it runs its own bus loop on a thread, and every change the test asks
// for runs there.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

class FakeBluez {
 public:
  struct Device {
    std::string address;  // "AA:BB:CC:DD:EE:FF"
    std::string name;
    std::string alias;
    std::vector<std::string> uuids;
    bool connected = false;
  };
  struct Profile {
    std::string owner;  // the registering connection's unique name
    std::string path;
    std::string uuid;
    std::string role;
    std::string name;
    bool autoConnect = false;
  };
  struct Handover {
    std::string devicePath;
    std::string uuid;
    std::string error;  // the D-Bus error NewConnection answered, empty for success
  };

  // Nullptr (with the reason on stderr) when org.bluez cannot be owned on the session bus.
  static std::unique_ptr<FakeBluez> start();
  ~FakeBluez();

  // The device's object path, "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF".
  std::string addDevice(const Device& device);
  void setConnected(const std::string& path, bool connected);
  void setUuids(const std::string& path, const std::vector<std::string>& uuids);
  void removeDevice(const std::string& path);
  // Answer ConnectProfile with org.bluez.Error.Failed and hand nothing over.
  void setRefuseConnect(bool refuse);
  // Calls RequestDisconnection on the profile that holds the device's channel.
  void requestDisconnection(const std::string& path);

  std::vector<Profile> profiles() const;
  std::vector<std::pair<std::string, std::string>> connectRequests() const;  // device path, uuid
  std::vector<Handover> handovers() const;  // answered NewConnection calls
  // The accessory's end of the last channel handed over for the device (-1 when none); the fake
  // keeps it open until closeChannel() or the end.
  int channelEnd(const std::string& path) const;
  void closeChannel(const std::string& path);

  // Bounded waits (the limit only a hang reaches).
  bool waitForProfiles(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  bool waitForConnectRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  bool waitForHandovers(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  FakeBluez();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fakes
