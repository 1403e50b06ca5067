/*
 * Routes each call to the old-type or new-type library according to the accessory connected at
 * that moment. The type is not cached: `isOld` and `isNew` scan the connected accessories against
 * the two protocol lists on every call, so the answer can change between calls. Until
 * `setSupportedProtocols` has filled the lists nothing matches, and operations answer false or
 * none. The facade also serves as the new library's delegate and passes its question about active
 * audio on to the player side.
 */
#include "earphones/library/OvEarphoneLibrary.h"

#include <algorithm>

#include "earphones/library/OvOldEarphoneLibrary.h"
#include "platform/ServiceSlot.h"
#include "platform/accessory/AccessoryManager.h"

namespace {

// Built on first use with empty parts. Having no accessory manager, this default library finds
// neither type until another is installed.
platform::ServiceSlot<OvEarphoneLibrary>& earphoneLibrarySlot() {
  static platform::ServiceSlot<OvEarphoneLibrary> slot(std::make_shared<OvEarphoneLibrary>());
  return slot;
}

bool listed(const std::vector<std::string>& list, const std::string& protocol) {
  return std::find(list.begin(), list.end(), protocol) != list.end();
}

}  // namespace

OvEarphoneLibrary::OvEarphoneLibrary() : OvEarphoneLibrary(Parts{}) {}

// Guarantees a new-type library, which is why later calls use it unchecked, while the old-type one
// may be null and is tested each time.
OvEarphoneLibrary::OvEarphoneLibrary(Parts parts) : parts_(std::move(parts)) {
  if (!parts_.newLibrary) parts_.newLibrary = std::make_shared<OvNewEarphoneLibrary>();
}

OvEarphoneLibrary::~OvEarphoneLibrary() {
  // The new library may be shared and may have been given another delegate since, so only this
  // object's own registration is taken back.
  if (parts_.newLibrary && parts_.newLibrary->delegate() == this) parts_.newLibrary->setDelegate(nullptr);
}

std::shared_ptr<OvEarphoneLibrary> OvEarphoneLibrary::sharedLibrary() { return earphoneLibrarySlot().get(); }

void OvEarphoneLibrary::setSharedLibrary(std::shared_ptr<OvEarphoneLibrary> library) {
  earphoneLibrarySlot().install(std::move(library));
}

// The order matters: the old library and `oldEarphoneProtocols_` must both hold the new list
// before the connection test, which reads them. Only an old-type session is opened here; a
// connected new-type earphone waits for `openSession`.
void OvEarphoneLibrary::setSupportedProtocols(const std::map<std::string, std::string>& protocols) {
  std::vector<std::string> oldList, newList;
  for (const auto& [protocol, type] : protocols) {
    if (type == "NewType") newList.push_back(protocol);
    else if (type == "OldType") oldList.push_back(protocol);
  }
  if (parts_.oldLibrary) parts_.oldLibrary->setSupportedProtocols(oldList);
  oldEarphoneProtocols_ = std::move(oldList);
  if (isConnected() && isOld()) openSession();
  parts_.newLibrary->setSupportedProtocols(newList);
  newEarphoneProtocols_ = std::move(newList);
  // Registered here and not in the constructor, so the new library asks this object about audio
  // only after the protocols were set.
  parts_.newLibrary->setDelegate(this);
}

// Accessory order decides, then protocol order within the accessory: with one earphone of each
// type connected, the one listed first gets all calls.
std::optional<std::string> OvEarphoneLibrary::isConnectedEarphone() const {
  if (!parts_.accessoryManager) return std::nullopt;
  for (const auto& accessory : parts_.accessoryManager->connectedAccessories())
    for (const auto& protocol : accessory.protocolStrings) {
      if (listed(oldEarphoneProtocols_, protocol)) return "OldType";
      if (listed(newEarphoneProtocols_, protocol)) return "NewType";
    }
  return std::nullopt;
}

// `isOld` and `isNew` go through the virtual `isConnectedEarphone`, so a subclass overriding that
// one method redirects this and the other routed calls.
bool OvEarphoneLibrary::openSession() {
  if (isOld() && parts_.oldLibrary) return parts_.oldLibrary->openSession();
  if (isNew()) return parts_.newLibrary->openSession();
  return false;
}

void OvEarphoneLibrary::closeSession() {
  if (isOld() && parts_.oldLibrary) parts_.oldLibrary->closeSession();
  else if (isNew()) parts_.newLibrary->closeSession();
}

bool OvEarphoneLibrary::isConnected() const {
  if (isOld() && parts_.oldLibrary) return parts_.oldLibrary->isConnected();
  if (isNew()) return parts_.newLibrary->isConnected();
  return false;
}

bool OvEarphoneLibrary::isOpened() const {
  if (isOld() && parts_.oldLibrary) return parts_.oldLibrary->isOpened();
  if (isNew()) return parts_.newLibrary->isOpened();
  return false;
}

bool OvEarphoneLibrary::updateFirmware(const std::vector<uint8_t>& firmware, int type,
                                       std::function<void(bool)> completion) {
  // Only the old library receives `completion`. For a new type it is dropped, and the bytes are
  // read as the characters of a file path, not as an image.
  if (isOld() && parts_.oldLibrary) return parts_.oldLibrary->updateFirmware(firmware, type, std::move(completion));
  if (isNew())
    return parts_.newLibrary->updateFirmwareWithFirmware(std::string(firmware.begin(), firmware.end()), type);
  return false;
}

std::optional<std::string> OvEarphoneLibrary::currentConnectedAccessory() const {
  if (isOld() && parts_.oldLibrary) {
    if (auto accessory = parts_.oldLibrary->currentConnectedAccessory()) return accessory->name;
    // An old-type earphone without a current accessory ends here as none and does not fall through
    // to the new type.
    return std::nullopt;
  }
  if (isNew()) {
    auto name = parts_.newLibrary->currentConnectedAccessory();
    // The new library marks no accessory with an empty name, turned into none so that callers have
    // one case to test.
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

// From here to `statusRefresh` the calls exist for the new type alone. False can therefore mean
// the new library said no, an old-type earphone is connected, or none is.
bool OvEarphoneLibrary::updateVersion(uint32_t version) {
  return isNew() && parts_.newLibrary->updateVersionWithVersion(version);
}
bool OvEarphoneLibrary::startUpdate() { return isNew() && parts_.newLibrary->startUpdate(); }
bool OvEarphoneLibrary::isFWCompleted() const { return isNew() && parts_.newLibrary->isFWCompleted(); }
bool OvEarphoneLibrary::isDataCompleted() const { return isNew() && parts_.newLibrary->isDataCompleted(); }
bool OvEarphoneLibrary::isParamCompleted() const { return isNew() && parts_.newLibrary->isParamCompleted(); }
bool OvEarphoneLibrary::isPersistCompleted() const { return isNew() && parts_.newLibrary->isPersistCompleted(); }
bool OvEarphoneLibrary::isSucceeded() const { return isNew() && parts_.newLibrary->isSucceeded(); }
bool OvEarphoneLibrary::isProcessing() const { return isNew() && parts_.newLibrary->isProcessing(); }
bool OvEarphoneLibrary::isCompleted() const { return isNew() && parts_.newLibrary->isCompleted(); }

void OvEarphoneLibrary::statusRefresh() {
  if (isNew()) parts_.newLibrary->statusRefresh();
}

bool OvEarphoneLibrary::getAudioActive() const {
  // The delegate is a plain pointer this object does not own, so whoever set it must clear it
  // before the delegate goes away. No delegate and no answer both count as inactive.
  if (!delegate_) return false;
  return delegate_->isAudioActive().value_or(false);
}
