/*
 * Drives one firmware update through the chip kit's model and turns its completion message into a
 * single callback. The observer is registered before flashing starts and is withdrawn on
 * completion, failed start, `close` or destruction, since its lambda holds `this`. The model is
 * only referenced and must outlive the wrapper.
 */
#include "earphones/library/OvAvaneraSDKWrapper.h"

OvAvaneraSDKWrapper::~OvAvaneraSDKWrapper() { completionObserver_.remove(); }

bool OvAvaneraSDKWrapper::openAccessory(const platform::Accessory& accessory, const std::string& protocol) {
  return model_.openAccessory(accessory, protocol);
}

bool OvAvaneraSDKWrapper::updateFirmware(std::vector<uint8_t> image, std::function<void(bool)> completion) {
  if (image.empty() || image.size() % model_.getFlashSectorSize() != 0) return false;
  model_.requestFirmwareImageType();
  model_.requestAppFirmwareVersion();
  model_.requestBootloaderFirmwareVersion();
  completionObserver_ = model_.center().addObserver(
      kAvneraEapModelEngineDataNotification, &model_, [this, completion](const platform::Notification& n) {
        const auto it = n.userObjects.find(kAvneraEnginePacketDataKey);
        if (it == n.userObjects.end()) return;
        // The pointer form of `any_cast` yields null for another type instead of throwing, so
        // unrelated packets are ignored.
        const auto* message = std::any_cast<std::shared_ptr<AvneraRoutedMessage>>(&it->second);
        const auto done = message ? std::dynamic_pointer_cast<AvneraEngineMessage>(*message) : nullptr;
        if (!done || done->messageId() != AvneraEngineMessage_Complete) return;
        // A completion without a readable status counts as failure.
        const auto status = done->payloadParameters().empty()
                                ? nullptr
                                : std::dynamic_pointer_cast<AvneraEngineUint32>(done->payloadParameters()[0]);
        completionObserver_.remove();
        if (completion) completion(status && status->value() == 0);
      });
  // A failed start is told by the return value alone; `completion` is not run.
  if (!model_.programAppFlash(std::move(image))) {
    completionObserver_.remove();
    return false;
  }
  return true;
}

// Closing during an update withdraws the observer, so that update's `completion` never runs.
void OvAvaneraSDKWrapper::close() {
  completionObserver_.remove();
  model_.ClearCachedData();
  if (model_.selectedAccessory()) model_.closeAccessory();
}
