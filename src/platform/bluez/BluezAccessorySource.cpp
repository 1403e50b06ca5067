#include "platform/bluez/BluezAccessorySource.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <vector>

#include "platform/accessory/BluetoothAccessoryTracker.h"
#include "platform/dbus/BusEventLoop.h"

namespace platform {

namespace {

constexpr const char* kBluezService = "org.bluez";
constexpr const char* kBluezRoot = "/org/bluez";
constexpr const char* kDeviceInterface = "org.bluez.Device1";
constexpr const char* kProfileInterface = "org.bluez.Profile1";
constexpr const char* kProfileManagerInterface = "org.bluez.ProfileManager1";
constexpr const char* kObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kRejectedError = "org.bluez.Error.Rejected";

using BluezProperties = std::map<std::string, sdbus::Variant>;
using BluezInterfaces = std::map<std::string, BluezProperties>;

BluetoothDeviceUpdate deviceUpdateFrom(const BluezProperties& props) {
  BluetoothDeviceUpdate u;
  const auto text = [&](const char* key, std::optional<std::string>& out) {
    const auto it = props.find(key);
    if (it != props.end() && it->second.containsValueOfType<std::string>()) out = it->second.get<std::string>();
  };
  text("Address", u.address);
  text("Name", u.name);
  text("Alias", u.alias);
  if (const auto it = props.find("UUIDs");
      it != props.end() && it->second.containsValueOfType<std::vector<std::string>>())
    u.uuids = it->second.get<std::vector<std::string>>();
  if (const auto it = props.find("Connected"); it != props.end() && it->second.containsValueOfType<bool>())
    u.connected = it->second.get<bool>();
  return u;
}

}  // namespace

struct BluezAccessorySource::Impl {
  AccessorySink* sink = nullptr;
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<BluetoothAccessoryTracker> tracker;
  struct ProfileObject {
    std::string path;
    std::string service;
    std::string name;  // the entry's, for BlueZ's list
    bool autoConnect;  // false for the serial port of the devices known by name
    std::unique_ptr<sdbus::IObject> object;
  };
  std::vector<ProfileObject> profiles;
  std::unique_ptr<sdbus::IProxy> objectManager;
  std::unique_ptr<sdbus::IProxy> busDaemon;
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> devices;  // for ConnectProfile
  std::unique_ptr<BusEventLoop> loop;

  // Everything below runs on the connection's event-loop thread (or before it starts).

  sdbus::IProxy& deviceProxy(const std::string& path) {
    auto& p = devices[path];
    if (!p) p = sdbus::createProxy(*connection, kBluezService, path);
    return *p;
  }

  void connectProfile(const std::string& path, const std::string& service) {
    try {
      // Asynchronous: BlueZ calls NewConnection on our profile before it answers.
      deviceProxy(path).callMethodAsync("ConnectProfile").onInterface(kDeviceInterface).withArguments(service)
          .uponReplyInvoke([this, path](const sdbus::Error* error) {
            if (error) tracker->connectFailed(path);
          });
    } catch (const sdbus::Error&) {
      tracker->connectFailed(path);
    }
  }

  void interfacesAdded(const std::string& path, const BluezInterfaces& interfaces) {
    const auto it = interfaces.find(kDeviceInterface);
    if (it != interfaces.end()) tracker->deviceChanged(path, deviceUpdateFrom(it->second));
  }

  void interfacesRemoved(const std::string& path, const std::vector<std::string>& interfaces) {
    for (const auto& name : interfaces)
      if (name == kDeviceInterface) {
        tracker->deviceRemoved(path);
        devices.erase(path);
      }
  }

  void propertiesChanged(sdbus::Message& message) {
    std::string interface;
    BluezProperties changed;
    std::vector<std::string> invalidated;
    try {
      message >> interface >> changed >> invalidated;
    } catch (const sdbus::Error&) {
      return;
    }
    if (interface == kDeviceInterface) tracker->deviceChanged(message.getPath(), deviceUpdateFrom(changed));
  }

  // Whoever calls a profile method must be BlueZ: on a shared bus any program could otherwise
  // hand us a descriptor of its own as a device's channel.
  bool callerIsBluez(const sdbus::IObject& object) {
    const sdbus::Message* message = object.getCurrentlyProcessedMessage();
    if (!message) return false;
    std::string owner;
    try {
      busDaemon->callMethod("GetNameOwner").onInterface("org.freedesktop.DBus").withArguments(std::string(kBluezService))
          .storeResultsTo(owner);
    } catch (const sdbus::Error&) {
      return false;
    }
    return !owner.empty() && message->getSender() == owner;
  }

  void registerProfile(const std::string& path, const std::string& service, const std::string& name, bool autoConnect) {
    auto object = sdbus::createObject(*connection, path);
    sdbus::IObject* raw = object.get();
    raw->registerMethod("Release").onInterface(kProfileInterface).implementedAs([] {});
    raw->registerMethod("NewConnection").onInterface(kProfileInterface).implementedAs(
        [this, raw, service](const sdbus::ObjectPath& device, sdbus::UnixFd fd, const BluezProperties& properties) {
          (void)properties;
          if (!callerIsBluez(*raw)) throw sdbus::Error(kRejectedError, "not from the Bluetooth service");
          auto channel = std::make_shared<const AccessoryChannel>(fd.release());
          if (!tracker->channelOpened(device, service, std::move(channel)))
            throw sdbus::Error(kRejectedError, "not an accessory of this service");
        });
    raw->registerMethod("RequestDisconnection").onInterface(kProfileInterface).implementedAs(
        [this, raw](const sdbus::ObjectPath& device) {
          if (!callerIsBluez(*raw)) throw sdbus::Error(kRejectedError, "not from the Bluetooth service");
          tracker->channelReleased(device);
        });
    raw->finishRegistration();
    profiles.push_back({path, service, name, autoConnect, std::move(object)});
  }

  // BlueZ is on the bus (at the start, or it started since): register the profiles with it and
  // take its devices. A BlueZ that started anew knows nothing of the last one's registrations.
  void bluezAppeared() {
    auto manager = sdbus::createProxy(*connection, kBluezService, kBluezRoot);
    for (const auto& profile : profiles) {
      std::map<std::string, sdbus::Variant> options;
      options["Role"] = sdbus::Variant(std::string("client"));
      // The serial port of the devices known by name is asked for only by us, for those devices:
      // BlueZ would otherwise open it to every device that offers one (a GPS receiver, say).
      options["AutoConnect"] = sdbus::Variant(profile.autoConnect);
      if (!profile.name.empty()) options["Name"] = sdbus::Variant(profile.name);
      manager->callMethod("RegisterProfile").onInterface(kProfileManagerInterface)
          .withArguments(sdbus::ObjectPath(profile.path), profile.service, options);
    }
    std::map<sdbus::ObjectPath, BluezInterfaces> objects;
    objectManager->callMethod("GetManagedObjects").onInterface(kObjectManagerInterface).storeResultsTo(objects);
    for (const auto& [path, interfaces] : objects) interfacesAdded(path, interfaces);
  }

  void bluezOwnerChanged(const std::string& name, const std::string& oldOwner, const std::string& newOwner) {
    if (name != kBluezService) return;
    if (!oldOwner.empty()) {
      tracker->reset();
      devices.clear();
    }
    if (newOwner.empty()) return;
    try {
      bluezAppeared();
    } catch (const sdbus::Error&) {
      // It went again at once; its next start brings us back.
    }
  }

  // Connects to the bus and sets up: BlueZ's signals, the profile objects. Throws sdbus::Error
  // without a bus.
  void connect(const Options& options) {
    connection = options.bus == Bus::System ? sdbus::createSystemBusConnection()
                                          : sdbus::createSessionBusConnection();
    // Every call here waits for its answer on the loop's thread, which the stop joins: a BlueZ or
    // a bus that does not answer holds the program's quit no longer than this.
    connection->setMethodCallTimeout(options.callTimeout);
    busDaemon = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    // Signals first, so that nothing between the listing and the loop is missed.
    objectManager = sdbus::createProxy(*connection, kBluezService, "/");
    objectManager->uponSignal("InterfacesAdded").onInterface(kObjectManagerInterface).call(
        [this](const sdbus::ObjectPath& path, const BluezInterfaces& interfaces) { interfacesAdded(path, interfaces); });
    objectManager->uponSignal("InterfacesRemoved").onInterface(kObjectManagerInterface).call(
        [this](const sdbus::ObjectPath& path, const std::vector<std::string>& interfaces) {
          interfacesRemoved(path, interfaces);
        });
    objectManager->finishRegistration();
    connection->addMatch(
        "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
        "arg0='org.bluez.Device1'",
        [this](sdbus::Message& message) { propertiesChanged(message); }, sdbus::floating_slot);
    // Only BlueZ's own name: the system bus announces every program that comes and goes.
    connection->addMatch(
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='org.bluez'",
        [this](sdbus::Message& message) {
          std::string name, oldOwner, newOwner;
          try {
            message >> name >> oldOwner >> newOwner;
          } catch (const sdbus::Error&) {
            return;
          }
          bluezOwnerChanged(name, oldOwner, newOwner);
        },
        sdbus::floating_slot);
    const auto services = options.table.bluetoothServices();
    for (size_t i = 0; i < services.size(); ++i) {
      const auto* entry = options.table.findBluetooth(services[i]);
      registerProfile(options.profilePath + "/profile" + std::to_string(i), services[i], entry ? entry->name : "",
                      entry != nullptr);
    }
  }

  // BlueZ's profiles and devices; why not, when BlueZ is not there (yet).
  std::string findBluez() {
    try {
      bluezAppeared();
      return {};
    } catch (const sdbus::Error& error) {
      // Not there yet (or it failed us): NameOwnerChanged brings it.
      tracker->reset();
      return error.getMessage().empty() ? error.getName() : error.getMessage();
    }
  }

  // The bus went away, and BlueZ's accessories with it.
  void dropBus() {
    tracker->reset();
    devices.clear();
    profiles.clear();
    objectManager.reset();
    busDaemon.reset();
    connection.reset();
  }
};

BluezAccessorySource::BluezAccessorySource(Options options) : options_(std::move(options)) {}

BluezAccessorySource::~BluezAccessorySource() { stop(); }

void BluezAccessorySource::start(AccessorySink& sink) {
  if (impl_) return;
  lastError_.clear();
  if (options_.table.bluetoothEntries().empty()) {
    lastError_ = "the protocol table names no Bluetooth service";
    return;
  }
  auto impl = std::make_unique<Impl>();
  Impl* s = impl.get();
  s->sink = &sink;
  s->tracker = std::make_unique<BluetoothAccessoryTracker>(
      options_.table,
      BluetoothAccessoryTracker::Actions{
          [s](const std::string& path, const std::string& service) { s->connectProfile(path, service); },
          [s](Accessory a) { s->sink->accessoryConnected(std::move(a)); },
          [s](const std::string& path) { s->sink->accessoryDisconnected(path); }});
  try {
    s->connect(options_);
  } catch (const sdbus::Error& error) {
    lastError_ = error.getMessage().empty() ? error.getName() : error.getMessage();
    return;
  }
  lastError_ = s->findBluez();
  // A bus that goes away (the system bus restarting) takes the accessories with it; once it is
  // back, so are they.
  const Options* options = &options_;
  s->loop = std::make_unique<BusEventLoop>(
      "orvalo.bluez", *s->connection,
      BusEventLoop::Hooks{[s](const std::string&) { s->dropBus(); },
                          [s, options]() -> sdbus::IConnection& {
                            try {
                              s->connect(*options);
                            } catch (const sdbus::Error&) {
                              s->dropBus();  // what the attempt made before it failed
                              throw;
                            }
                            s->findBluez();
                            return *s->connection;
                          }},
      options_.reconnectInterval);
  impl_ = std::move(impl);
}

void BluezAccessorySource::stop() {
  if (!impl_) return;
  impl_->loop.reset();
  // Closing the connection withdraws the profiles from BlueZ.
  impl_.reset();
}

std::string BluezAccessorySource::lastError() const { return lastError_; }

}  // namespace platform
