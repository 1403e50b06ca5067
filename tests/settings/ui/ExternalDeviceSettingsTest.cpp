// The external device settings against the fake firmware server, a scripted output device (its
// type, and the model's name and revision as the accessory layer reports the earphones) and a
// scripted earphone library: the rows follow the earphone
// coming and going, the button settings open for the three models, the firmware check tells each
// answer of the server in its dialog, and a confirmed update runs to its end dialog with the
// progress dialog telling each step.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "earphones/library/OvEarphoneLibrary.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "fakes/FakeAccessorySource.h"
#include "fakes/FakeAudioBackend.h"
#include "fakes/ManualWaitClock.h"
#include "fakes/firmware/FakeFirmwareServer.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/RunLoop.h"
#include "settings/ui/external/DACUpdateCheckProgressDialogView.h"
#include "settings/ui/external/FirmwareStartUpAlert.h"
#include "settings/ui/external/OvSettingExternalDeviceViewController.h"
#include "SettingsListTestSupport.h"
#include "shell/vocabulary/ViewType.h"
#include "support/Waits.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace {

using namespace std::chrono_literals;
using ExternalDeviceScreen = settingsui::OvSettingExternalDeviceViewController;
using settingsui::DACUpdateCheckProgressDialogView;

// Stands in for the device manager's clock so that a sleep asked of it returns at once; no test
// here spends real time on the manager's waits.
class ExternalNoWaitDevices final : public OvAudioDeviceManager::Clock {
 public:
  void sleepFor(std::chrono::milliseconds) override {}
};

// An earphone the test attaches and detaches, whose update steps complete at once.
class ScriptedEarphone : public OvEarphoneLibrary {
 public:
  bool isConnected() const override { return connected; }
  bool isOpened() const override { return opened; }
  // Assigns and returns in one step: a session opens only while the earphone is connected, and the
  // result is the new state. With connected false the call also leaves opened false.
  bool openSession() override { return opened = connected; }
  void closeSession() override { opened = false; }
  // The name is told only while connected; a detached earphone gives nullopt, although the name
  // field keeps its last value.
  std::optional<std::string> currentConnectedAccessory() const override {
    return connected ? std::optional<std::string>(name) : std::nullopt;
  }
  // Ignores the image and never calls the callback; it only notes the part's type. The tests read
  // the order of the parts from this list, so a type must be added at every call, in call order.
  bool updateFirmware(const std::vector<uint8_t>&, int type, std::function<void(bool)>) override {
    types.push_back(type);
    return true;
  }
  // Keeps the packed number as it was given. Version 1.0.2 is expected here as 0x00010002: the
  // first number sits above the low 16 bits and the third in the lowest ones.
  bool updateVersion(uint32_t version) override {
    versions.push_back(version);
    return true;
  }
  bool startUpdate() override { return true; }
  // This and the answers below are true from the first call, so code that polls them finds a step
  // finished however early it asks.
  bool isPersistCompleted() const override { return true; }
  bool isParamCompleted() const override { return true; }
  bool isFWCompleted() const override { return true; }
  bool isDataCompleted() const override { return true; }
  bool isSucceeded() const override { return true; }

  bool connected = false;
  // Changed only by openSession and closeSession, never by the test itself, so a test that finds
  // it true knows the code under test opened the session.
  bool opened = false;
  std::string name = "VX-C58";
  std::vector<int> types;
  std::vector<uint32_t> versions;
};

// Builds the real audio session, accessory manager and device manager over fakes, with a real
// local firmware server beside them. Two separate paths describe the earphone: output() sets what
// the accessory layer and the sound system report, while attach() sets what the earphone library
// reports. A firmware check in these tests needs both, because the rows come from the library and
// the model and revision from the output.
class ExternalDevice : public settingstest::ScreenTest {
 protected:
  ExternalDevice() {
    auto owned = std::make_unique<FakeAudioBackend>();
    // The plain pointer has to be taken before the move below, which hands ownership to the
    // session; output() later uses it to change the ports.
    backend = owned.get();
    session = std::make_unique<platform::AudioSession>(std::move(owned));
    platform::AccessoryManager::Options options;
    // Without the udev watch, the scripted source is the only one that reports accessories, so
    // hardware on the machine running the test can't change the outcome.
    options.watchUdev = false;
    options.sources = {accessorySource};
    accessories = std::make_unique<platform::AccessoryManager>(std::move(options));
    devices = std::make_unique<OvAudioDeviceManager>(*session, std::make_shared<ExternalNoWaitDevices>(),
                                                     accessories.get());
    // The shared library is global state. It is set before a screen is opened and cleared again in
    // the destructor, so that the next test doesn't meet this test's earphone.
    OvEarphoneLibrary::setSharedLibrary(earphone);
    ::setenv("ORVALO_FIRMWARE_BASE_URL", server.baseUrl().c_str(), 1);
  }
  ~ExternalDevice() override {
    ::unsetenv("ORVALO_FIRMWARE_BASE_URL");
    OvEarphoneLibrary::setSharedLibrary(nullptr);
  }

  // A maker's earphone on the output as the accessory layer and the sound system report it.
  void output(const std::string& model, const std::string& revision,
              platform::AudioPortType type = platform::AudioPortType::Headphones,
              const std::string& manufacturer = "brevant") {
    // Takes the previous earphone away first, so that at most one accessory is plugged at a time.
    // On the first call plugged is empty and there is nothing to remove.
    if (!plugged.empty()) accessorySource->unplug(plugged);
    platform::Accessory earphone;
    earphone.name = model;
    earphone.manufacturer = manufacturer;
    earphone.firmwareRevision = revision;
    earphone.hardwareRevision = "1";
    // Also remembers the path in plugged, which the next call needs to unplug this earphone.
    earphone.devicePath = plugged = "/dev/fake/" + model;
    earphone.protocolStrings = {"com.example.earphone"};
    accessorySource->plug(earphone);
    // The accessory's arrival is let through the main queue before the port changes, so the device
    // information refreshed below can find it. A failed assertion here leaves only this helper,
    // not the test that called it.
    ASSERT_TRUE(testsupport::drainMainQueue());
    platform::AudioPort port;
    port.type = type;
    // A USB DAC is known by its product name and the maker in its identity.
    const bool usb = type == platform::AudioPortType::UsbAudio;
    port.name = usb ? model : "Headphones";
    // For model VX-C58 this gives "usb:0a12:0001:brevant:VX-C58" on USB and "headphones:VX-C58"
    // otherwise, so only the USB form carries the maker.
    port.uid = (usb ? "usb:0a12:0001:" + manufacturer + ":" : "headphones:") + model;
    port.pcmName = "null";
    backend->setPorts({port});
    backend->emitChange();
    // Asks for the refresh directly as a new device arriving, after the ports are in place; the
    // call would otherwise read the previous output.
    devices->updateDeviceInfo(OvAudioDeviceManager::RouteChangeReason::NewDeviceAvailable);
    ui::settle();
  }
  // Sets the state before posting, since whoever hears the notification may ask the library at
  // once. Calling it with true again under another name switches models without a disconnect in
  // between.
  void attach(bool on, const std::string& name = "VX-C58") {
    earphone->connected = on;
    earphone->name = name;
    platform::NotificationCenter::defaultCenter().post(
        on ? OvEarphoneLibraryDidConnectNotification : OvEarphoneLibraryDidDisconnectNotification, nullptr);
    ui::settle();
  }
  ExternalDeviceScreen* open() {
    auto* screen = root(new ExternalDeviceScreen);
    screen->setDeviceManager(devices.get());
    // The updater gets the scripted earphone and the manual clock, so its waits pass only when a
    // test advances that clock.
    screen->setUpdaterOptions({earphone, &clock, nullptr, nullptr, {}});
    return screen;
  }
  // The dialog that tells the outcome, once the check has had its answer.
  OKCancelDialogView* outcome() {
    // Settles the interface on each turn until a dialog shows. Running into the time limit is
    // recorded as a failure but doesn't stop the test; the result is then null, which is why
    // callers assert it before use.
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
          ui::settle();
          return !shown<OKCancelDialogView>().empty();
        },
        testsupport::kHangLimit));
    auto dialogs = shown<OKCancelDialogView>();
    return dialogs.empty() ? nullptr : dialogs.back();
  }
  // Has to run between the cases of a loop: outcome() accepts any dialog that is showing, so one
  // left open would be taken for the next case's answer.
  void closeDialogs() {
    for (auto* d : window.findChildren<DialogBaseView*>()) d->dismissWithAnimated(false);
    ui::settle();
  }

  FakeFirmwareServer server;
  ManualWaitClock clock;
  // The clock's wait count when it was last advanced. It lives beside the clock in the fixture
  // because that count carries on from one case of a loop to the next.
  uint64_t waitsSeen = 0;
  // Not owned; the session holds the backend, so this is valid only as long as the session is.
  FakeAudioBackend* backend = nullptr;
  std::unique_ptr<platform::AudioSession> session;
  std::shared_ptr<FakeAccessorySource> accessorySource = std::make_shared<FakeAccessorySource>();
  std::unique_ptr<platform::AccessoryManager> accessories;
  std::string plugged;  // the device path of the earphone on the output
  // Declared after the session and the accessory manager it was built on, and therefore destroyed
  // before them. Moving it above them would leave it pointing at destroyed objects during
  // teardown.
  std::unique_ptr<OvAudioDeviceManager> devices;
  std::shared_ptr<ScriptedEarphone> earphone = std::make_shared<ScriptedEarphone>();
};

TEST_F(ExternalDevice, RowsFollowTheEarphone) {
  ExternalDeviceScreen* screen = open();
  EXPECT_EQ(screen->numberOfSections(), 0);
  ASSERT_TRUE(screen->emptyLabel());
  // isHidden() tells whether the label itself was hidden, whether or not its window is on screen,
  // so the test needn't show the window.
  EXPECT_TRUE(!screen->emptyLabel()->isHidden());
  EXPECT_EQ(screen->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_SETTING_EXTERNAL_DEVICE_ALERT"));

  attach(true);
  EXPECT_TRUE(earphone->opened);
  ASSERT_EQ(screen->numberOfSections(), 2);
  EXPECT_EQ(screen->headerTitle(0), ui::Strings::ids("IDS_LBL_SETTING_EXTERNAL_DEVICE_DESCRIPTION1"));
  for (int section : {0, 1}) EXPECT_EQ(screen->cellMap({section, 0})["title"].toString(), "VX-C58");
  EXPECT_EQ(screen->settingRowFromIndexPath({1, 0}), ExternalDeviceScreen::kRowFirmwareCheck);
  EXPECT_FALSE(!screen->emptyLabel()->isHidden());

  attach(false);
  EXPECT_FALSE(earphone->opened);
  EXPECT_EQ(screen->numberOfSections(), 0);
  EXPECT_TRUE(!screen->emptyLabel()->isHidden());
}

TEST_F(ExternalDevice, ButtonSettingsOpenOnlyForTheThreeModels) {
  ExternalDeviceScreen* screen = open();
  attach(true, "VX-K84");
  ASSERT_TRUE(screen->isRowEnabled({0, 0}));
  screen->didSelectRow({0, 0});
  ASSERT_TRUE(top());
  EXPECT_EQ(top()->viewType(), ViewTypeCheckType);
  ASSERT_TRUE(top()->filter());
  // The model's name travels to the opened screen as the parameter item of its filter; that is how
  // the screen knows which earphone it sets.
  const auto item = top()->filter()->queryItemOfQueryType(QueryItemTypeParameter);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->value().stringValue(), "VX-K84");
  popToRoot();

  attach(true, "Some Headset");
  EXPECT_FALSE(screen->isRowEnabled({0, 0}));
  screen->didSelectRow({0, 0});
  // popToRoot() above cleared the earlier screen, so a null top means that selecting the disabled
  // row opened nothing.
  EXPECT_FALSE(top());
}

// What the check tells for each device and answer of the server.
TEST_F(ExternalDevice, CheckTellsEachAnswer) {
  // An empty model stands for an earphone of another maker. The requests field is the number of
  // server requests the check may make; 0 means it must be settled without asking, and then no
  // progress dialog is expected either.
  struct Case {
    const char* name;
    std::string model;
    platform::AudioPortType type;
    std::function<void(FakeFirmwareServer&)> serve;
    const char* title;
    QString message;
    size_t requests = 1;
  };
  // The returned function keeps its own copies of path and model, because it runs long after this
  // call, when its case's turn comes.
  const auto publish = [](std::string path, FakeFirmwareServer::Model model) {
    return [path, model](FakeFirmwareServer& s) { s.setModel(path, model); };
  };
  const auto image = std::map<std::string, std::string>{{"firmware", std::string(4096, 'i')}};
  // The order matters: a published file stays on the server for later cases, so the 404 case for
  // VX-C58 must come before the first one that publishes for that model. The outcome depends on
  // more than the version: with 1.0.0 on the device and 1.2.0 published, headphones are offered
  // the update while USB audio is told it has the latest.
  const Case cases[] = {
      {"another maker's earphone", "", platform::AudioPortType::Headphones, {},
       "IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE", ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_MESSAGE"), 0},
      {"no version file (404)", "VX-C58", platform::AudioPortType::Headphones, {},
       "IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE", ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NETWORKERROR")},
      {"another model's file", "VX-C58", platform::AudioPortType::Headphones,
       publish("VX-C58/version.json", {"VX-K84", "2.0.0", image}), "IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE",
       ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NETWORKERROR")},
      {"the same version, as a web page", "VX-C58", platform::AudioPortType::Headphones,
       publish("VX-C58/version.json", {"VX-C58", "1.0.0", image, true}), "IDS_LBL_DIALOG_DACUPDATE_LATEST_TITLE",
       ui::Strings::formatIds("IDS_LBL_DIALOG_DACUPDATE_LATEST_MESSAGE", {"1.0.0"})},
      {"a model without a version file", "VX-T47", platform::AudioPortType::Headphones, {},
       "IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE", ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NETWORKERROR"), 0},
      {"a newer version without an update file", "VX-C58", platform::AudioPortType::Headphones,
       publish("VX-C58/version.json", {"VX-C58", "1.1.0"}), "IDS_LBL_DIALOG_DACUPDATE_NEWFIRMWARE_TITLE",
       ui::Strings::formatIds("IDS_LBL_DIALOG_DACUPDATE_NEWFIRMWARE_MESSAGE", {"1.1.0"})},
      {"USB audio, whatever the versions", "VX-C58", platform::AudioPortType::UsbAudio,
       publish("VX-C58/version.json", {"VX-C58", "1.2.0", image}), "IDS_LBL_DIALOG_DACUPDATE_LATEST_TITLE",
       ui::Strings::formatIds("IDS_LBL_DIALOG_DACUPDATE_LATEST_MESSAGE", {"1.2.0"})},
      {"a newer version", "VX-C58", platform::AudioPortType::Headphones,
       publish("VX-C58/version.json", {"VX-C58", "1.2.0", image}), "IDS_LBL_DIALOG_DACUPDATE_NEWFIRMWARE_TITLE",
       ui::Strings::formatIds("IDS_LBL_DIALOG_EARPHONUPDATE_NEWFIRMWARE_UPDATE_TITLE",
                              {"1.2.0", ui::Strings::ids("CFBundleDisplayName")})},
  };
  ExternalDeviceScreen* screen = open();
  attach(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.model.empty()) output("VX-C58", "1.0.0", platform::AudioPortType::Headphones, "someone else");
    else output(c.model, "1.0.0", c.type);
    if (c.serve) c.serve(server);
    // The server's request list grows over the whole loop, so each case compares against the count
    // from just before its own click.
    const size_t before = server.requests().size();
    screen->didSelectRow({1, 0});
    // The check dialog stands until the answer, which comes on a later turn of the main queue.
    EXPECT_EQ(screen->progressDialog() != nullptr, c.requests == 1);
    OKCancelDialogView* dialog = outcome();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(shown<DACUpdateCheckProgressDialogView>().empty());
    EXPECT_EQ(dialog->oTitleLbl()->text().toStdString(), ui::Strings::ids(c.title).toStdString());
    EXPECT_EQ(dialog->oMessageLbl()->text().toStdString(), c.message.toStdString());
    EXPECT_EQ(server.requests().size() - before, c.requests);
    closeDialogs();
  }
  // Even the case that offers an update fetches no part, since its dialog is dismissed and not
  // confirmed.
  EXPECT_EQ(server.partRequestCount(), 0u);
}

TEST_F(ExternalDevice, WithoutAServerAddressTheCheckSaysSo) {
  ::unsetenv("ORVALO_FIRMWARE_BASE_URL");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the pointer from getenv may no longer hold the old value once
  // setenv has changed the variable.
  const std::string savedConfig = config ? config : "";
  ::setenv("XDG_CONFIG_HOME", (platform::Paths::home() / "config").c_str(), 1);
  ExternalDeviceScreen* screen = open();
  attach(true);
  output("VX-C58", "1.0.0");
  screen->didSelectRow({1, 0});
  OKCancelDialogView* dialog = outcome();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->oMessageLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NOT_CONFIGURED"));
  // The fake server is still running here, so an empty list shows that the check stopped before
  // any request.
  EXPECT_TRUE(server.requests().empty());
  // A variable that was set, even to an empty value, is set again; one that was missing is
  // removed, as the two states aren't the same to a reader.
  if (config) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

// A confirmed four-part update: the progress dialog counts up, closes, and the result follows.
// The earphone is told the version's first three numbers, also of a version with a build number.
TEST_F(ExternalDevice, AConfirmedUpdateRunsToItsEnd) {
  // An empty versions list means the earphone must not be told a version at all, which is what a
  // failed download has to lead to.
  struct Case {
    const char* name;
    const char* published;
    bool cutPart;
    const char* result;
    std::vector<uint32_t> versions;
  };
  for (const Case& c :
       {Case{"every part downloads", "1.0.2", false, "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_SUCCESS", {0x00010002u}},
        Case{"a part answers 404", "1.0.2", true, "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_FAILED", {}},
        Case{"a version of four parts", "2.0.1.5", false, "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_SUCCESS",
             {0x00020001u}}}) {
    SCOPED_TRACE(c.name);
    // The same earphone object serves all the cases, so its records are emptied first; otherwise
    // the comparisons at the end would include the previous case's parts.
    earphone->types.clear();
    earphone->versions.clear();
    ExternalDeviceScreen* screen = open();
    attach(true, "VX-K84");
    output("VX-K84", "1.0.0");
    server.setModel("VX-K84/version.json", {"VX-K84", c.published,
                                            {{"persist", "p"}, {"param", "q"}, {"firmware", "f"}, {"data", "d"}}});
    if (c.cutPart)
      server.scriptResponse("/fw/VX-K84/firmware.bin", fakehttp::Response::text(404, "<html>gone</html>", "text/html"));
    screen->didSelectRow({1, 0});
    OKCancelDialogView* confirm = outcome();
    ASSERT_TRUE(confirm);
    // The update is offered, naming the published version whole.
    ASSERT_EQ(confirm->oTitleLbl()->text().toStdString(),
              ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NEWFIRMWARE_TITLE").toStdString());
    EXPECT_EQ(confirm->oMessageLbl()->text().toStdString(),
              ui::Strings::formatIds("IDS_LBL_DIALOG_EARPHONUPDATE_NEWFIRMWARE_UPDATE_TITLE",
                                     {c.published, ui::Strings::ids("CFBundleDisplayName")})
                  .toStdString());
    confirm->oDeleteBtn()->click();  // OK
    ui::settle();
    std::vector<QString> progress;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
          ui::settle();
          // Notes a percentage only when it differs from the last one noted. The dialog may be
          // missing on a turn, before it opens or after it closes, hence the null check.
          if (auto* dialog = screen->progressDialog(); dialog && (progress.empty() || progress.back() != dialog->progress()))
            progress.push_back(dialog->progress());
          if (!shown<OKCancelDialogView>().empty()) return true;
          // Lets the updater's waits through one at a time: the clock moves on by 3 s only when a
          // new wait has begun since the last advance. Advancing on every turn could spend the
          // time before the updater started to wait.
          if (clock.waits() > waitsSeen) {
            waitsSeen = clock.waits();
            clock.advance(3s);
          }
          return false;
        },
        testsupport::kHangLimit));
    EXPECT_TRUE(shown<DACUpdateCheckProgressDialogView>().empty());
    OKCancelDialogView* result = shown<OKCancelDialogView>().back();
    EXPECT_EQ(result->oTitleLbl()->text(), ui::Strings::ids(c.result));
    EXPECT_EQ(progress.front(), "0%");
    if (c.cutPart) {
      // The missing firmware part is the third in the order 4, 2, 1, 3. Types 4 and 2 have gone to
      // the earphone by then, two parts of four, so the progress stops at 50%.
      EXPECT_EQ(earphone->types, (std::vector<int>{4, 2}));
      EXPECT_EQ(progress.back(), "50%");
    } else {
      EXPECT_EQ(earphone->types, (std::vector<int>{4, 2, 1, 3}));
      EXPECT_EQ(progress.back(), "100%");
    }
    EXPECT_EQ(earphone->versions, c.versions);
    closeDialogs();
    popToRoot();
  }
}

// The server's version against the firmware revision the earphone itself reported; a file
// without a version counts as another version. The check's end is told at once without a
// question, on the answer without a notice, once the notice is answered otherwise.
TEST_F(ExternalDevice, StartUpAlertOnlyForAnotherVersion) {
  // Equality decides, not which version is higher: 1.3.0 on 1.0.0 alerts, 1.3.0 on 1.3.0 doesn't.
  // VX-T47 gets no alert in spite of differing versions, because it is never looked up. A file
  // naming another model still alerts here, whereas the check from the settings row reports a
  // network error for it.
  struct Case {
    const char* model;
    const char* published;  // null: the file has no "displayVersion"
    bool alert;
    const char* revision = "1.0.0";
    const char* fileModel = nullptr;  // the model the file names, when not the device's
  };
  for (const Case c : {Case{"VX-C58", "1.3.0", true}, Case{"VX-C58", "1.0.0", false},
                       Case{"VX-K84", "1.3.0", false, "1.3.0"}, Case{"VX-T47", "1.3.0", false},
                       Case{"VX-C58", nullptr, true}, Case{"VX-C58", "1.3.0", true, "1.0.0", "VX-K84"}}) {
    SCOPED_TRACE(std::string(c.model) + " " + (c.published ? c.published : "(none)") + " on " + c.revision);
    output(c.model, c.revision);
    const std::string fileModel = c.fileModel ? c.fileModel : c.model;
    if (c.published)
      server.setModel(std::string(c.model) + "/version.json", {fileModel, c.published, {}});
    else
      server.setRawFile(std::string(c.model) + "/version.json", "{\"displayName\": \"" + fileModel + "\"}");
    const size_t before = server.requests().size();
    int ended = 0;
    const bool asked = settingsui::runFirmwareStartUpAlert(devices.get(), [&] { ++ended; });
    // When a request was made, its answer can't have been handled yet, as the main queue hasn't
    // run since; so the end is told inside the call only if nothing was asked.
    EXPECT_EQ(ended, asked ? 0 : 1);
    EXPECT_EQ(asked, c.model != std::string("VX-T47"));
    if (asked) {
      // First the request must reach the server; draining the queue any earlier could find nothing
      // there to handle.
      ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return server.requests().size() > before; },
                                                     testsupport::kHangLimit));
    }
    ASSERT_TRUE(testsupport::drainMainQueue());
    if (c.alert) {
      OKCancelDialogView* dialog = outcome();
      ASSERT_TRUE(dialog);
      EXPECT_EQ(dialog->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT_TITLE"));
      EXPECT_EQ(dialog->oMessageLbl()->text(),
                ui::Strings::formatIds("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT2",
                                       {QString::fromLatin1(c.published ? c.published : "")}));
      EXPECT_EQ(ended, 0) << "ended before the notice was answered";
      // One notice at a time: a check while it shows asks nothing and ends nothing.
      const size_t asked = server.requests().size();
      int endedAgain = 0;
      // False has two meanings: for VX-T47 the callback has already run, but here it never runs. A
      // caller can't conclude from false alone that its callback was called.
      EXPECT_FALSE(settingsui::runFirmwareStartUpAlert(devices.get(), [&] { ++endedAgain; }));
      ASSERT_TRUE(testsupport::drainMainQueue());
      EXPECT_EQ(server.requests().size(), asked);
      EXPECT_EQ(shown<OKCancelDialogView>().size(), 1u);
      EXPECT_EQ(endedAgain, 0);
      dialog->oOnlyBtn()->click();
      ui::settle();
    } else {
      // The answer ends the check without a notice.
      EXPECT_TRUE(platform::RunLoop::main().runUntil(
          [&] {
            ui::settle();
            return ended > 0;
          },
          testsupport::kHangLimit));
      EXPECT_TRUE(shown<OKCancelDialogView>().empty());
    }
    // Holds for all three ways through: ended at once, ended by the answer, or ended by the click
    // on the notice. A second call of the callback would fail here too.
    EXPECT_EQ(ended, 1);
    closeDialogs();
  }
}

// A hooked section (the transmitter's) shows after the earphone's two, and only while an
// earphone is connected: without one the screen has no sections and shows its alert.
TEST_F(ExternalDevice, RowHooksAddTheirSectionOnlyBesideAnEarphone) {
  bool attached = false;
  int opened = 0;
  // The hook refers to the two local variables, so changing attached later changes its answer, and
  // it must not outlive this test.
  ExternalDeviceScreen::addRowHook({"IDS_LBL_EXTERNAL_DEVICE_SECTION", "Transmitter", [&] { return attached; },
                      [&](ExternalDeviceScreen&, ui::IndexPath) { ++opened; }});
  ExternalDeviceScreen* screen = open();
  EXPECT_EQ(screen->numberOfSections(), 0);
  attached = true;
  // Changing the variable notifies nobody, so the screen has to be told to ask its hooks again.
  screen->reloadRows();
  EXPECT_EQ(screen->numberOfSections(), 0);
  EXPECT_FALSE(screen->emptyLabel()->isHidden());
  EXPECT_EQ(screen->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_SETTING_EXTERNAL_DEVICE_ALERT"));
  attach(true);
  ASSERT_EQ(screen->numberOfSections(), 3);
  screen->didSelectRow({2, 0});
  EXPECT_EQ(opened, 1);
  attach(false);
  EXPECT_EQ(screen->numberOfSections(), 0);
  // Hooks belong to the class, not to the screen; left in place, this one would be called by later
  // tests' screens with references to variables that are gone.
  ExternalDeviceScreen::clearRowHooks();
}

}  // namespace
