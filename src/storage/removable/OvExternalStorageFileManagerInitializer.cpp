/*
 * Picks the removable volume that stands for the card, opens and closes it for file operations,
 * and announces its coming and going. Volume changes arrive on the watcher's callback, hop to the
 * main queue and are compared there with the last scan; arrivals are announced after a delay,
 * departures at once. lock_ guards the rules, the session and the pending calls, and is recursive
 * because methods holding it call others that take it. gate_ guards the open volume and its count,
 * and is not recursive. Where both are needed, lock_ is taken first; the reverse order could
 * deadlock.
 */
#include "storage/removable/OvExternalStorageFileManagerInitializer.h"

#include <algorithm>

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "storage/facade/OvFileError.h"
#include "storage/facade/OvFileManager.h"
#include "storage/removable/SystemVolumeSource.h"

namespace {

constexpr const char* kLabelRule = "label:";

// A rule starting with "label:" compares the rest with the volume's name exactly, so "label:CARD"
// accepts CARD but not card. Any other text, even an empty rule, accepts the volume.
bool accepts(const std::string& rule, const RemovableVolume& volume) {
  if (rule.rfind(kLabelRule, 0) == 0) return volume.name == rule.substr(std::string(kLabelRule).size());
  return true;
}

}  // namespace

OvExternalStorageFileManagerInitializer& OvExternalStorageFileManagerInitializer::sharedInitializer() {
  static OvExternalStorageFileManagerInitializer keeper(std::make_shared<SystemVolumeSource>(),
                                                        OvStorageScheduler::mainQueue());
  return keeper;
}

OvExternalStorageFileManagerInitializer::OvExternalStorageFileManagerInitializer(
    std::shared_ptr<IRemovableVolumeSource> source, std::shared_ptr<OvStorageScheduler> scheduler)
    : source_(std::move(source)), scheduler_(std::move(scheduler)) {}

// The flag goes down first, so a callback that starts from here on returns before it touches the
// keeper. Scheduled connects are cancelled as well.
OvExternalStorageFileManagerInitializer::~OvExternalStorageFileManagerInitializer() {
  *alive_ = false;
  source_->stopWatching();
  std::lock_guard lock(lock_);
  for (auto id : pendingConnects_) scheduler_->cancel(id);
}

std::vector<std::string> OvExternalStorageFileManagerInitializer::supportedProtocols() const {
  std::lock_guard lock(lock_);
  return protocols_;
}

void OvExternalStorageFileManagerInitializer::setSupportedProtocols(std::vector<std::string> protocols) {
  {
    std::lock_guard lock(lock_);
    protocols_ = std::move(protocols);
  }
  // The rules must be stored before this look, which reads them. A volume already present counts
  // as connected at once, with no delay and no notification.
  delayConnected_ = connectedAccessory().has_value();
  startWatching();
}

void OvExternalStorageFileManagerInitializer::startWatching() {
  std::lock_guard lock(lock_);
  if (watching_ || protocols_.empty()) return;
  watching_ = true;
  // Filled before watching starts, so volumes already there are not taken for new arrivals at the
  // first change.
  known_ = source_->scan();
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  source_->watch([this, alive] {
    if (auto still = alive.lock(); !still || !*still) return;
    // The flag is tested again on the main queue, because the keeper may be destroyed while the
    // call waits there. The weak pointer lets the test work even after the flag itself is gone.
    platform::MainQueue::async([this, alive] {
      if (auto still = alive.lock(); still && *still) volumesDidChange();
    });
  });
}

std::optional<std::string> OvExternalStorageFileManagerInitializer::getSupportProtocol(
    const RemovableVolume& volume) const {
  std::lock_guard lock(lock_);
  for (const std::string& rule : protocols_)
    if (accepts(rule, volume)) return rule;
  return std::nullopt;
}

// Scans on each call and caches nothing, so the answer follows the device. If volumes A and B both
// match, in that order, B is chosen.
std::optional<RemovableVolume> OvExternalStorageFileManagerInitializer::connectedAccessory() const {
  std::optional<RemovableVolume> chosen;
  for (RemovableVolume& volume : source_->scan())
    if (getSupportProtocol(volume)) chosen = std::move(volume);  // the last one wins
  return chosen;
}

std::optional<std::string> OvExternalStorageFileManagerInitializer::connectedExternalStorageName() const {
  auto volume = connectedAccessory();
  if (!volume) return std::nullopt;
  return volume->name;
}

std::optional<std::string> OvExternalStorageFileManagerInitializer::farmwareVersion() const {
  auto volume = connectedAccessory();
  if (!volume) return std::nullopt;
  return volume->revision;
}

bool OvExternalStorageFileManagerInitializer::isOpened() const {
  std::lock_guard lock(gate_);
  return fsOpened_;
}

bool OvExternalStorageFileManagerInitializer::checkSetup() const { return connectedAccessory() && isOpened(); }

// While a session is open the answer comes from the volume recorded at setup, so it does not
// change when the device disappears; otherwise it comes from a fresh scan.
bool OvExternalStorageFileManagerInitializer::isRemovable() const {
  std::lock_guard lock(lock_);
  if (sessionOpened_ && sessionVolume_) return sessionVolume_->removableMedia;
  auto volume = connectedAccessory();
  return volume && volume->removableMedia;
}

bool OvExternalStorageFileManagerInitializer::isAttachedMedia() const {
  std::optional<std::string> key;
  {
    std::lock_guard lock(lock_);
    if (!sessionOpened_ || !protocolName_ || !sessionVolume_) return false;
    // The key is copied out so that the scan below runs without this lock.
    key = sessionVolume_->key;
  }
  // The card may have come since the session opened: look at the device as it is now.
  for (const RemovableVolume& volume : source_->scan())
    if (volume.key == *key && getSupportProtocol(volume)) return volume.mediaPresent && !volume.mountPoint.empty();
  return false;
}

bool OvExternalStorageFileManagerInitializer::setupStorageWithError(platform::Error* error) {
  std::lock_guard lock(lock_);
  auto accessory = connectedAccessory();
  if (!accessory) return OvFileFail(error, OvFileErrorNotConneted);
  // The session is recorded before the card is checked. After a no-media error isAttachedMedia can
  // therefore turn true, but file operations stay refused until setup is called again and
  // succeeds.
  sessionOpened_ = true;
  sessionVolume_ = accessory;
  protocolName_ = getSupportProtocol(*accessory);
  // The session stays open without a card, so isAttachedMedia can tell when one comes.
  if (accessory->removableMedia && !accessory->mediaPresent) return OvFileFail(error, OvFileErrorNoMedia);
  auto volume = OvOpenVolume::open(*accessory);
  if (!volume) {
    sessionOpened_ = false;
    sessionVolume_.reset();
    protocolName_.reset();
    return OvFileFail(error, OvFileErrorFailedInitialize);
  }
  std::lock_guard gate(gate_);
  // The volume and the flag change together under the gate, so an operation sees either both or
  // neither.
  volume_ = std::move(volume);
  fsOpened_ = true;
  accessCount_ = 0;
  if (error) *error = {};
  return true;
}

void OvExternalStorageFileManagerInitializer::closeStorage() {
  std::lock_guard lock(lock_);
  {
    std::lock_guard gate(gate_);
    // Operations still running hold the volume themselves and finish their call.
    fsOpened_ = false;
    volume_.reset();
  }
  sessionOpened_ = false;
  sessionVolume_.reset();
  protocolName_.reset();
}

// The test, the count and the copy of the pointer happen under one lock, so a close cannot slip
// between them. A non-null result must be matched by one decrementAccessCount, which
// OvStorageAccess does in its destructor.
std::shared_ptr<const OvOpenVolume> OvExternalStorageFileManagerInitializer::incrementAccess() {
  std::lock_guard gate(gate_);
  if (!fsOpened_ || !volume_) return nullptr;
  ++accessCount_;
  return volume_;
}

void OvExternalStorageFileManagerInitializer::decrementAccessCount() {
  std::lock_guard gate(gate_);
  // Setup resets the count to zero while operations from before may still be running; the floor
  // keeps their later decrements from taking it negative.
  if (accessCount_ > 0) --accessCount_;
}

int32_t OvExternalStorageFileManagerInitializer::accessCount() const {
  std::lock_guard gate(gate_);
  return accessCount_;
}

int64_t OvExternalStorageFileManagerInitializer::fileSystem() const {
  std::lock_guard gate(gate_);
  return fsOpened_ && volume_ ? volume_->volume().fileSystem : 0;
}

// Volumes are matched by key alone. With A and B known and B and C found, A is gone and C came; a
// change in B's other fields triggers nothing.
void OvExternalStorageFileManagerInitializer::volumesDidChange() {
  std::vector<RemovableVolume> now = source_->scan();
  std::vector<RemovableVolume> gone, came;
  {
    std::lock_guard lock(lock_);
    const auto has = [](const std::vector<RemovableVolume>& list, const RemovableVolume& v) {
      return std::any_of(list.begin(), list.end(), [&](const RemovableVolume& w) { return w.key == v.key; });
    };
    for (const auto& v : known_)
      if (!has(now, v)) gone.push_back(v);
    for (const auto& v : now)
      if (!has(known_, v)) came.push_back(v);
    known_ = now;
  }
  // Departures go first because each one cancels the pending connects. In the other order, a card
  // swapped within one look would lose the connect just scheduled for it.
  for (const auto& v : gone) accessoryDidDisconnect(v);
  if (!came.empty()) accessoryDidConnect();
}

void OvExternalStorageFileManagerInitializer::accessoryDidConnect() {
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  std::lock_guard lock(lock_);
  // The id is kept so that a departure or the destructor can cancel the call before it runs.
  pendingConnects_.push_back(scheduler_->callAfter(kConnectDelay, [this, alive] {
    if (auto still = alive.lock(); still && *still) delayAccessoryDidConnect();
  }));
}

void OvExternalStorageFileManagerInitializer::delayAccessoryDidConnect() {
  // Looks again after the delay: a volume that has left meanwhile, or that no rule accepts, is not
  // announced.
  auto name = connectedExternalStorageName();
  if (!name) return;
  delayConnected_ = true;
  platform::NotificationCenter::defaultCenter().post(OvFileManagerDidConnectExternalStorageNotification, this,
                                                     {{OvFileManagerDidConnectExternalStorageDeviceNameKey, *name}});
}

void OvExternalStorageFileManagerInitializer::accessoryDidDisconnect(const RemovableVolume& volume) {
  {
    std::lock_guard lock(lock_);
    for (auto id : pendingConnects_) scheduler_->cancel(id);
    pendingConnects_.clear();
  }
  // A volume that no rule accepts leaves without a notification. The session and the open volume
  // are not closed here; later file operations are refused by the manager's own checks.
  if (!getSupportProtocol(volume)) return;
  delayConnected_ = false;
  platform::NotificationCenter::defaultCenter().post(OvFileManagerDidDisconnectExternalStorageNotification, this);
}
