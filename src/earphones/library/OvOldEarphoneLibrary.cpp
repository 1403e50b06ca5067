/*
 * Finds the connected accessory that speaks a supported protocol, keeps one session with it and
 * turns the bytes it sends into posted event packets. Stream events lead to readData(), which
 * gathers bytes in a buffer that closeSession() empties. A firmware update needs the accessory for
 * itself, so the session gives way to the wrapper until a hand-back step undoes that. Nothing
 * matches until the supported protocols are set, as the list starts empty.
 */
#include "earphones/library/OvOldEarphoneLibrary.h"

#include <algorithm>

#include "earphones/avnera/AvneraModel.h"
#include "earphones/library/OvAvaneraSDKWrapper.h"
#include "earphones/library/OvEarphoneLibraryNotifications.h"
#include "platform/MainQueue.h"

OvOldEarphoneLibrary::OvOldEarphoneLibrary(Options options)
    : accessoryManager_(options.accessoryManager ? options.accessoryManager
                                                 : &platform::AccessoryManager::sharedAccessoryManager()),
      center_(options.center ? options.center : &platform::NotificationCenter::defaultCenter()),
      chipKit_(options.chipKit) {
  // The manager is shared: it keeps watching after this library is gone.
  accessoryManager_->registerForLocalNotifications();
  observers_.push_back(center_->addObserver(platform::kAccessoryDidConnectNotification, nullptr,
                                            [this](const platform::Notification& n) { accessoryDidConnect(n); }));
  observers_.push_back(center_->addObserver(platform::kAccessoryDidDisconnectNotification, nullptr,
                                            [this](const platform::Notification& n) { accessoryDidDisconnect(n); }));
}

// The flag goes down first, so an update completion still queued on the main queue returns without
// touching this object. The notification callbacks hold a bare `this`, so their tokens are dropped
// here too.
OvOldEarphoneLibrary::~OvOldEarphoneLibrary() {
  *alive_ = false;
  if (wrapper_) wrapper_->close();
  observers_.clear();
  closeSession();
}

std::optional<platform::Accessory> OvOldEarphoneLibrary::currentConnectedAccessory() const {
  for (const auto& a : accessoryManager_->connectedAccessories())
    for (const auto& p : a.protocolStrings)
      if (std::find(supportedProtocols_.begin(), supportedProtocols_.end(), p) != supportedProtocols_.end()) return a;
  return std::nullopt;
}

// The same walk as for the accessory, so the two results belong together. The accessory's own
// order decides: one that lists b then a, with a and b supported, gives b.
std::optional<std::string> OvOldEarphoneLibrary::currentConnectedProtocolName() const {
  for (const auto& a : accessoryManager_->connectedAccessories())
    for (const auto& p : a.protocolStrings)
      if (std::find(supportedProtocols_.begin(), supportedProtocols_.end(), p) != supportedProtocols_.end()) return p;
  return std::nullopt;
}

// With no match, a session already open is left as it is. Past that check the old one is closed
// first, so a new session that proves invalid leaves none open.
bool OvOldEarphoneLibrary::openSession() {
  const auto accessory = currentConnectedAccessory();
  const auto protocol = currentConnectedProtocolName();
  if (!accessory || !protocol) return false;
  closeSession();
  auto session = std::make_unique<platform::AccessorySession>(*accessory, *protocol);
  if (!session->isValid()) return false;
  session->setDelegate(this);
  session->open();
  session_ = std::move(session);
  accessory_ = accessory;
  protocolString_ = *protocol;
  return true;
}

// The delegate goes first so that closing sends no event back here. Clearing the buffer keeps half
// a packet from being joined to the first bytes of a later session.
void OvOldEarphoneLibrary::closeSession() {
  if (session_) {
    session_->setDelegate(nullptr);
    session_->close();
  }
  session_.reset();
  readDataBuffer_.clear();
}

void OvOldEarphoneLibrary::accessorySessionStreamEvent(platform::AccessorySession& session,
                                                       platform::AccessoryStream,
                                                       platform::AccessoryStreamEvent event) {
  if (&session != session_.get()) return;
  if (event == platform::AccessoryStreamEvent::HasBytesAvailable) readData();
}

void OvOldEarphoneLibrary::readData() {
  if (!session_) return;
  uint8_t buffer[128];
  ssize_t n;
  while ((n = session_->read(buffer, sizeof buffer)) > 0) readDataBuffer_.insert(readDataBuffer_.end(), buffer, buffer + n);
  // Whole packets leave the buffer here: if 50 bytes hold two 20-byte packets back to back from
  // the start, two notifications go out and 10 bytes wait for the next read.
  for (const auto& packet : OvEarphoneData::takePackets(readDataBuffer_)) {
    platform::UserObjects objects;
    objects[OvEarphoneLibraryDataReceivedDataKey] = packet;
    center_->post(OvOldEarphoneLibraryDataReceivedNotification, this, {}, std::move(objects));
    // An observer may have closed the session; the packets read with this one are still told.
  }
}

void OvOldEarphoneLibrary::postForMatchingProtocols(const platform::Notification& n, const char* name) {
  const auto it = n.userObjects.find(platform::kAccessoryKey);
  if (it == n.userObjects.end()) return;
  const auto* accessory = std::any_cast<platform::Accessory>(&it->second);
  if (!accessory) return;
  for (const auto& p : accessory->protocolStrings)
    if (std::find(supportedProtocols_.begin(), supportedProtocols_.end(), p) != supportedProtocols_.end())
      center_->post(name, this);
}

void OvOldEarphoneLibrary::accessoryDidConnect(const platform::Notification& n) {
  postForMatchingProtocols(n, OvEarphoneLibraryDidConnectNotification);
}

void OvOldEarphoneLibrary::accessoryDidDisconnect(const platform::Notification& n) {
  postForMatchingProtocols(n, OvEarphoneLibraryDidDisconnectNotification);
}

bool OvOldEarphoneLibrary::updateFirmware(std::vector<uint8_t> image, int /*type*/,
                                          std::function<void(bool)> completion) {
  // The wrapper exists only while an update has the accessory, so a second update is refused until
  // the first has handed back.
  if (wrapper_) return false;
  const auto accessory = currentConnectedAccessory();
  const auto protocol = currentConnectedProtocolName();
  if (!accessory || !protocol) return false;
  // The kit supplies the sector size: if that were 4096, an image of 8192 bytes would pass and one
  // of 10000 would be refused.
  AvneraModel& kit = chipKit_ ? *chipKit_ : AvneraModel::sharedModel();
  // A wrong image is refused before the earphone is disturbed.
  if (image.empty() || image.size() % kit.getFlashSectorSize() != 0) return false;
  const bool wasOpened = isOpened();
  closeSession();
  wrapper_ = std::make_unique<OvAvaneraSDKWrapper>(kit);
  // The queued completion runs its own copy of this step, so resetting the wrapper cannot destroy
  // the step while it runs. The wrapper closes before the session opens again, since both use the
  // same accessory.
  const auto handBack = [this, wasOpened] {
    wrapper_->close();
    wrapper_.reset();
    if (wasOpened) openSession();
  };
  if (!wrapper_->openAccessory(*accessory, *protocol)) {
    handBack();
    return false;
  }
  const bool started = wrapper_->updateFirmware(std::move(image), [handBack, completion,
                                                             alive = alive_](bool succeeded) {
    // The kit is still inside its reply handling here: the accessory goes back on the next turn.
    platform::MainQueue::async([handBack, completion, alive, succeeded] {
      if (!*alive) return;
      handBack();
      if (completion) completion(succeeded);
    });
  });
  if (!started) handBack();
  return started;
}
