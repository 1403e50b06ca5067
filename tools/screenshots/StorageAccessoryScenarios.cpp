// The storage screens with both accessories present: a folder standing in for a removable
// volume named "CARD" (three songs in the application's folder) and a Wi-Fi storage device
// named "WIFI-DISK" that sees four networks and has joined one. The storage status, settings,
// the external storage tab, the volume's folder list and the Wi-Fi storage's network screens
// with their dialogs.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include "Scenarios.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/RunLoop.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/OvTableViewController.h"
#include "storage/VolumeFixture.h"
#include "storage/manager/AppStorageFileManager.h"
#include "storage/removable/OvExternalStorageFileHandle.h"
#include "storage/ui/StorageScreens.h"
#include "storage/ui/lists/OvStorageFileListViewController.h"
#include "storage/ui/settings/OvSettingStorageViewController.h"
#include "storage/ui/status/OvStorageStatusViewController.h"
#include "storage/ui/top/OvExternalStorageViewController.h"
#include "storage/ui/wifi/NetworkSettingDialogView.h"
#include "storage/ui/wifi/OvWirelessStorageWifiManualSecurityViewController.h"
#include "storage/ui/wifi/OvWirelessStorageWifiManualSettingViewController.h"
#include "storage/ui/wifi/OvWirelessStorageWifiSettingViewController.h"
#include "ui/dialogs/EditTextDialogView.h"

namespace shots {
namespace {

namespace fs = std::filesystem;

// Builds one network entry. The connected flag is false unless asked for, so in this document only
// the joined access point carries it.
OvAccessPointInfo network(const char* ssid, const char* encrypt, int32_t signal, bool connected = false) {
  OvAccessPointInfo info;
  info.setSsid(ssid);
  info.setEncrypt(encrypt);
  info.setWifiSignal(signal);
  info.setConnected(connected);
  return info;
}

// A Wi-Fi storage device that answers at once.
class SampleWirelessSession final : public IWirelessStorageSession {
 public:
  bool isDiscovered() const override { return true; }
  bool isOpened() const override { return true; }
  bool open() override { return true; }
  void close() override {}
  std::optional<std::string> deviceName() const override { return std::string("WIFI-DISK"); }
  // 64 GiB, or 68719476736 bytes. The ull suffix matters: shifting a plain int this far would
  // overflow.
  uint64_t totalDiskSpace() override { return 64ull << 30; }
  uint64_t freeDiskSpace() override { return 23ull << 30; }
  // The joined network has the same name as the first entry of the list below, but that entry's
  // own flag is false. A screen can link the two by comparing names, so keep them equal.
  std::optional<OvAccessPointInfo> accessPoint() override { return network("Home-5G", "WPA/WPA2-PSK", -48, true); }
  std::optional<std::vector<OvAccessPointInfo>> remoteAccessPointList() override {
    // Five networks with differing protection. The WEP one is there to be left out by the list
    // screen, which leaves four to show, and Cafe Guest is the open one.
    return std::vector<OvAccessPointInfo>{network("Home-5G", "WPA/WPA2-PSK", -50), network("Cafe Guest", "NONE", -62),
                                          network("Old Router", "WEP", -58), network("Office", "WPA-PSK", -77),
                                          network("Neighbour", "WPA/WPA2-PSK", -90)};
  }
};

// Writes a playable WAV file holding a tenth of a second of silence, creating its folder when
// needed. The whole file is assembled in memory as a 44-byte header followed by zeros. If the file
// can't be opened, nothing is written and no error is reported.
void writeSilentWav(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // 44100 * 4 / 10 is 17640 bytes: 4410 frames of 4 bytes each. The result must stay a multiple of
  // 4 so that the data ends on a whole frame.
  const uint32_t rate = 44100, dataBytes = rate * 4 / 10;
  std::string bytes = "RIFF";
  // Appends the lowest size bytes of v, least significant first, as RIFF requires on every
  // machine. For example, put(44100, 4) adds 44 AC 00 00 in hexadecimal.
  auto put = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(char(v >> (8 * i)));
  };
  // The RIFF size leaves out the first 8 bytes of the file: 44 + 17640 - 8 = 17676, which is 36 +
  // dataBytes.
  put(36 + dataBytes, 4);
  bytes += "WAVEfmt ";
  // The format block in its fixed order: length 16, PCM as 1, two channels, the rate, 176400 bytes
  // a second, 4 bytes a frame and 16 bits a sample. The byte rate and frame size must agree with
  // dataBytes above.
  put(16, 4), put(1, 2), put(2, 2), put(rate, 4), put(rate * 4, 4), put(4, 2), put(16, 2);
  bytes += "data";
  put(dataBytes, 4);
  bytes.append(dataBytes, '\0');
  QFile file(QString::fromStdString(path.string()));
  if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), qint64(bytes.size()));
}

// The accessories of one scenario; gone with the stage's window.
class Accessories final : public QObject {
 public:
  // Builds the folder, announces it as a volume and installs the storage manager, in that order,
  // so the files exist before anything can look for them. Being a child of the window, the object
  // is deleted along with it.
  explicit Accessories(QWidget* window) : QObject(window) {
    // The process number keeps two runs of the tool out of each other's folder; clearing it first
    // removes whatever an earlier scenario or run left under the same name.
    card_ = fs::temp_directory_path() / ("screenshots-card-" + std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(card_);
    for (const char* name : {"01 Morning Light.wav", "02 Harbour Lights.wav", "03 Night Train.wav"})
      writeSilentWav(card_ / "Orvalo" / name);
    fs::create_directories(card_ / "Orvalo" / "Live 2024");
    keeper_.keeper.setSupportedProtocols({"any"});
    keeper_.setVolumes({folderVolume(card_, "CARD", 1)});
    // Time on this scheduler is moved by hand, so work the keeper has put off by up to 300 ms can
    // run now, before a screen asks for the volume, without a real wait.
    keeper_.scheduler->advance(std::chrono::milliseconds(300));
    // The songs' tags are read as the engine reads them.
    OvRegisterExternalStorageByteStreams(keeper_.keeper);
    AppStorageFileManager::Ports ports;
    // A bare pointer: the manager doesn't own the keeper, which has to outlive it. The keeper is
    // never deleted, so it does.
    ports.keeper = &keeper_.keeper;
    ports.wireless = std::make_shared<SampleWirelessSession>();
    manager_ = std::make_shared<AppStorageFileManager>(ports);
    StorageFileManager::setSharedManager(manager_);
    storageui::registerStorageScreens();
  }
  // Undoes the constructor from the outside in: the shared manager is withdrawn, this object's
  // reference dropped, the volume taken away, and only then the folder deleted. The keeper is
  // shared by all scenarios, so leaving the volume in place would carry it into the next one. The
  // error code keeps a failed removal from throwing out of the destructor.
  ~Accessories() override {
    StorageFileManager::setSharedManager(nullptr);
    manager_.reset();
    keeper_.setVolumes({});
    std::error_code ec;
    fs::remove_all(card_, ec);
  }
  // The address of the same "Orvalo" folder that the constructor fills, seen from the volume's
  // root.
  static const platform::Url folder() { return platform::Url::parse("storage:///Orvalo"); }

 private:
  // Readers started off the main thread may outlive a scenario: the keeper lives to the end.
  static TestKeeper& keeper() {
    static TestKeeper* shared = new TestKeeper;
    return *shared;
  }
  fs::path card_;
  TestKeeper& keeper_ = keeper();
  std::shared_ptr<AppStorageFileManager> manager_;
};

// Fills the window with the screen and makes it appear without animation. A filter, if given, is
// set before the view loads so that the first load already uses it. As a template it compiles only
// for screens that have setFilter, even where no filter is passed.
template <typename Screen>
Screen* showScreen(Stage& stage, Screen* screen, std::shared_ptr<BaseMediaQueryFilter> filter = nullptr) {
  shell::installListPlayManager(&samplePlaying(stage));
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(screen);
  if (filter) screen->setFilter(filter);
  screen->loadViewIfNeeded();
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
  return screen;
}

// Runs the main queue until `done` (the screens load on background threads).
void waitFor(const std::function<bool()>& done) {
  // Qt's events are handled inside the condition, so both the main run loop and Qt's queue advance
  // while waiting. After 20 seconds the wait ends whether or not the condition holds, and the
  // caller carries on with the screen as it is.
  platform::RunLoop::main().runUntil(
      [&] {
        QCoreApplication::processEvents();
        return done();
      },
      std::chrono::seconds(20));
}

// The screen is made once the accessories are there: some screens take their rows at creation.
template <typename Screen>
Screen* withAccessories(Stage& stage, std::shared_ptr<BaseMediaQueryFilter> filter = nullptr,
                        int64_t deviceType = -1) {
  // The pointer can be dropped because the window owns the object. A deviceType below 0 means that
  // none is set, and a given one is set before the screen is shown.
  new Accessories(stage.window);
  auto* screen = new Screen;
  if (deviceType >= 0) screen->setDeviceType(deviceType);
  return showScreen(stage, screen, std::move(filter));
}

// Returns the network list once it has finished loading. The wait comes after the screen has
// appeared, since a screen that hasn't begun to load could pass the test at once.
storageui::OvWirelessStorageWifiSettingViewController* networkList(Stage& stage) {
  auto* list = withAccessories<storageui::OvWirelessStorageWifiSettingViewController>(stage);
  waitFor([&] { return !list->isLoading(); });
  return list;
}

}  // namespace

void addStorageAccessoryScenarios(std::vector<Scenario>& list) {
  list.push_back({"storage-status-accessories", "The storage status with the volume and the Wi-Fi storage present",
                  [](Stage& stage) {
                    auto* screen = withAccessories<storageui::OvStorageStatusViewController>(stage);
                    waitFor([&] { return !screen->isBuilding(); });
                  }});
  list.push_back({"storage-settings-accessories", "The storage settings with both accessories: six rows",
                  [](Stage& stage) { withAccessories<storageui::OvSettingStorageViewController>(stage); }});
  list.push_back({"external-storage-top-accessories", "The external storage tab with the volume and the Wi-Fi storage",
                  [](Stage& stage) { withAccessories<storageui::OvExternalStorageViewController>(stage); }});
  list.push_back({"storage-file-list-volume", "The volume's application folder: a folder and three songs",
                  [](Stage& stage) {
                    // The directory filter and the device type have to point at the same place:
                    // the volume's application folder on the storage device.
                    auto* screen = withAccessories<storageui::OvStorageFileListViewController>(
                        stage, std::make_shared<StorageContentDirectoryFilter>(Accessories::folder()), DeviceTypeStorage);
                    waitFor([&] { return !screen->loading(); });
                  }});
  list.push_back({"wifi-network-list", "The networks the Wi-Fi storage sees, the joined one checked, WEP left out",
                  [](Stage& stage) { networkList(stage); }});
  list.push_back({"wifi-network-password", "The pass phrase asked before joining a protected network",
                  [](Stage& stage) {
                    auto* screen = networkList(stage);
                    // The row is chosen by calling the selection handler directly, after
                    // networkList has waited for the rows. It has to belong to a protected
                    // network, as Office and Neighbour are; Cafe Guest needs no pass phrase.
                    screen->didSelectRow({0, 3});
                  }});
  list.push_back({"wifi-network-joining", "The dialog shown while the Wi-Fi storage joins a network",
                  [](Stage& stage) {
                    // No joining takes place; the dialog is simply laid over the loaded list.
                    networkList(stage);
                    storageui::NetworkSettingDialogView::showWithAnimated(false);
                  }});
  list.push_back({"wifi-manual-entry", "Manual entry of a network, filled from the joined one",
                  [](Stage& stage) {
                    auto* screen = withAccessories<storageui::OvWirelessStorageWifiManualSettingViewController>(stage);
                    // The end of loading isn't enough here: the wait also goes on until the cell
                    // of row 1 exists, as cells may appear later than the data.
                    waitFor([&] { return !screen->isLoading() && screen->cellAtRow(1); });
                  }});
  list.push_back({"wifi-manual-security", "The security choice of the manual entry, WPA/WPA2-PSK checked",
                  [](Stage& stage) {
                    // The current security choice reaches the screen as a parameter in its filter,
                    // so it must be added before the screen is made and shown.
                    auto filter = BaseMediaQueryFilter::filter();
                    filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeParameter, platform::Value(3)));
                    withAccessories<storageui::OvWirelessStorageWifiManualSecurityViewController>(stage, filter);
                  }});
}

}  // namespace shots
