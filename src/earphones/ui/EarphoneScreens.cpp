/*
 * Connects the earphone screens and library to the rest of the program. Registration gives the
 * factory a maker for each screen type. LiveEarphones sets up the shared library and installs the
 * two ports through which other code reaches it and the event manager.
 */
#include "earphones/ui/EarphoneScreens.h"

#include "earphones/ui/EarphoneContentsViewControllers.h"
#include "earphones/ui/OvCheckTypeViewController.h"
#include "earphones/ui/OvEarphoneTestViewController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ViewType.h"

namespace earphonesui {

// The makers pass no arguments, so the slot editors and the check-type screen fall back on the
// shared event manager.
void registerEarphoneScreens() {
  shell::registerContentScreenMaker(ViewTypeSurroundContents, [] { return new OvSurroundContentsViewController; });
  shell::registerContentScreenMaker(ViewTypeEqualizerContents, [] { return new OvEqualizerContentsViewController; });
  shell::registerContentScreenMaker(ViewTypeCheckType, [] { return new OvCheckTypeViewController; });
  shell::registerContentScreenMaker(ViewTypeEarphoneTest, [] { return new OvEarphoneTestViewController; });
}

}  // namespace earphonesui

#include "earphones/events/EarphoneEventManager.h"
#include "earphones/library/OvOldEarphoneLibrary.h"
#include "platform/accessory/AccessoryManager.h"
#include "settings/ui/ports/SettingsPorts.h"

namespace earphonesui {

// Looks up the shared objects at each call, so replacing the shared library needs no new ports.
struct LiveEarphones::Ports final : EarphoneEventPort, EarphoneSessionPort {
  void deleteEqualizerAtIndexPath(EqualizerIndexPath indexPath) override {
    EarphoneEventManager::sharedManager().deleteEqualizerAtIndexPath(indexPath);
  }
  void openSession() override { OvEarphoneLibrary::sharedLibrary()->openSession(); }
  bool isOpened() const override { return OvEarphoneLibrary::sharedLibrary()->isOpened(); }
  void closeSession() override { OvEarphoneLibrary::sharedLibrary()->closeSession(); }
};

// The shared library is set before the session port is installed, because the port's calls go
// straight to it.
LiveEarphones::LiveEarphones() : ports_(std::make_unique<Ports>()) {
  auto& accessories = platform::AccessoryManager::sharedAccessoryManager();
  auto oldLibrary = std::make_shared<OvOldEarphoneLibrary>(OvOldEarphoneLibrary::Options{&accessories, nullptr, nullptr});
  OvEarphoneLibrary::setSharedLibrary(
      std::make_shared<OvEarphoneLibrary>(OvEarphoneLibrary::Parts{oldLibrary, nullptr, &accessories}));
  EarphoneEventPort::install(ports_.get());
  EarphoneSessionPort::install(ports_.get());
}

// ports_ is freed after this body has run, so the installed pointers to it are withdrawn first.
LiveEarphones::~LiveEarphones() {
  EarphoneEventPort::install(nullptr);
  EarphoneSessionPort::install(nullptr);
}

bool LiveEarphones::startsEventManagerForModel(const std::string& dacModelName) {
  return earphones::modelNamed(dacModelName).has_value();
}

}  // namespace earphonesui
