// The app storage manager over the Wi-Fi storage of the fake device, installed as the shared
// storage manager, for screens that reach the device through it; discover() finds the device.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/RunLoop.h"
#include "storage/VolumeFixture.h"
#include "storage/WirelessFixture.h"
#include "storage/manager/AppStorageFileManager.h"
#include "storage/manager/WirelessStorageSession.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "ui/kit/Settle.h"

class WirelessManagerFixture : public WirelessFixture {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    WirelessFixture::SetUp();
    session = std::make_unique<OvWirelessStorageFileManagerInitializer>(*wrapper, 100ms);
    // Joins poll the device without pausing.
    files = std::make_unique<OvWirelessStorageFileManager>(*session, [](std::chrono::milliseconds) {});
    static TestKeeper keeper;
    AppStorageFileManager::Ports ports;
    ports.keeper = &keeper.keeper;
    ports.wireless = std::make_shared<WirelessStorageSession>(*files);
    manager = std::make_shared<AppStorageFileManager>(ports);
    StorageFileManager::setSharedManager(manager);
  }
  void TearDown() override {
    StorageFileManager::setSharedManager(nullptr);
    manager.reset();
    files.reset();
    session.reset();
    WirelessFixture::TearDown();
  }
  void discover() {
    discoverWith(*session);
  }
  bool settleUntil(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(
        [&] {
          ui::settle();
          return condition();
        },
        std::chrono::seconds(60));
  }
  // The dialogs of this kind open below `root`.
  template <typename Dialog>
  static std::vector<Dialog*> openDialogs(QWidget& root) {
    std::vector<Dialog*> open;
    for (auto* d : root.findChildren<Dialog*>())
      if (!d->isDisimised()) open.push_back(d);
    return open;
  }

  std::unique_ptr<OvWirelessStorageFileManagerInitializer> session;
  std::unique_ptr<OvWirelessStorageFileManager> files;
  std::shared_ptr<AppStorageFileManager> manager;
};
