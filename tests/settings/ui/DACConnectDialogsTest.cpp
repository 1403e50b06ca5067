// The DAC-connect dialogs over a scripted audio backend: a USB DAC whose product name is a
// model of the DAC table (the shipped one) is greeted with that model's sheet, any other USB
// DAC with the other-DAC dialog, plain outputs with nothing; the check boxes write the start-up
// or the confirm preference; rows without a value close up; a new device replaces an open
// dialog; the start-up check picks the sheet or the root screen's own dialog.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "engine/output/OvAudioDeviceManager.h"
#include "fakes/FakeAudioBackend.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "screens/home/StartupDialogs.h"
#include "settings/ui/dac/ConnectDACDialogViews.h"
#include "settings/ui/dac/DACConnectDialogs.h"
#include "support/ScopedEnv.h"
#include "support/LinksFile.h"
#include "support/TestSupport.h"
#include "ui/controls/CheckTitleBtn.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

using namespace settingsui;
using Row = ConnectBrevantDACDialogView::Row;

namespace {

// Device changes without the waits for an accessory.
class NoWait final : public OvAudioDeviceManager::Clock {
 public:
  // Returns at once, so plug() can report a change and look at the result without waiting in real
  // time.
  void sleepFor(std::chrono::milliseconds) override {}
};

// Drives the shared DACConnectDialogs from the backend up: plug() changes the fake's ports, the
// session and the device manager carry the change, and the dialogs appear as children of the
// window, where shown() finds them. Because the dialogs object outlives a single test, the
// constructor ties it to this test's manager and hooks and the destructor unties it.
class DACConnect : public testing::Test {
 protected:
  DACConnect() {
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
    auto owned = std::make_unique<FakeAudioBackend>();
    // The plain pointer is taken before ownership moves to the session, so the test can still
    // change the ports. It is valid for as long as the session lives.
    backend = owned.get();
    session = std::make_unique<platform::AudioSession>(std::move(owned));
    devices = std::make_unique<OvAudioDeviceManager>(*session, std::make_shared<NoWait>());
    DACConnectDialogs& dialogs = DACConnectDialogs::shared();
    dialogs.setDeviceManager(devices.get());
    // The hooks only count, which lets a test tell which follow-up step ran. They capture this
    // fixture, so they must be cleared before it is destroyed.
    dialogs.setHooks({.runFirmwareAlert = [this] { ++firmwareAlerts; },
                      .endSplash = [this] { ++splashEnds; },
                      .showStartUpGeneral = [this] { ++startUpGenerals; },
                      .showNetworkDevice = [this] { ++networkNotices; }});
    // Comes last, when the manager and the hooks are already in place for the first change.
    dialogs.observeDeviceChanges();
  }
  ~DACConnect() override {
    // Open dialogs are closed and settled while the manager and hooks are still set. Only then are
    // the shared object's links cut, before the members they point to are destroyed.
    for (auto* d : window.findChildren<DialogBaseView*>()) d->dismissWithAnimated(false);
    ui::settle();
    DACConnectDialogs::shared().setDeviceManager(nullptr);
    DACConnectDialogs::shared().setHooks({});
    DialogBaseView::setHostWindow(nullptr);
  }

  // A USB audio device as the ALSA backend reports it: named by its USB product, identified by
  // vendor, product, manufacturer and product name.
  void plug(const std::string& manufacturer, const std::string& product,
            platform::AudioPortType type = platform::AudioPortType::UsbAudio) {
    platform::AudioPort port;
    port.type = type;
    port.name = product;
    port.manufacturer = manufacturer;
    port.product = product;
    // The counter makes each plug a different unit even when the names are the same. The first
    // plug of "brevant" and "VX-B92" gets "usb:0a12:001:brevant:VX-B92:0001:0", the next one 002.
    port.uid = "usb:0a12:00" + std::to_string(++plugged) + ":" + manufacturer + ":" + product + ":0001:0";
    port.pcmName = "null";
    // The list is replaced by this one port, so plugging a device also removes the previous one.
    // It has to be set before the change is announced, so that whoever reacts finds the new port.
    backend->setPorts({port});
    backend->emitChange();
    ui::settle();
  }
  template <typename D>
  std::vector<D*> shown() {
    // Settling first lets pending openings and closings finish. A dismissed dialog may still be a
    // child of the window, so the loop leaves out those already marked as dismissed.
    ui::settle();
    std::vector<D*> list;
    for (auto* d : window.findChildren<D*>())
      if (!d->isDisimised()) list.push_back(d);
    return list;
  }
  // Writes the defaults out and reads the file into a fresh object, so the result is what a new
  // start would find. A null value means that the preference was not stored.
  platform::Value storedAfterRestart(const char* key) {
    platform::UserDefaults::standard().synchronize();
    platform::UserDefaults reread(platform::Paths::home() / platform::UserDefaults::kFileName);
    return reread.objectForKey(key);
  }

  // Declared first and therefore destroyed last, after the device manager and the session. The
  // manager refers to the session and is declared after it for the same reason.
  QWidget window;
  FakeAudioBackend* backend = nullptr;
  std::unique_ptr<platform::AudioSession> session;
  std::unique_ptr<OvAudioDeviceManager> devices;
  int firmwareAlerts = 0, splashEnds = 0, startUpGenerals = 0, networkNotices = 0, plugged = 0;
};

// Only the listed fields exist in the record. A field left out and a field given as "" are
// different inputs, and the tests below use both.
DACInfo record(std::initializer_list<std::pair<const char*, const char*>> fields) {
  platform::Dictionary info;
  for (const auto& [key, value] : fields) info[key] = std::string(value);
  return DACInfo(info);
}

}  // namespace

TEST_F(DACConnect, AMakersUsbDacNamedVXB92ShowsItsSheetWithTheRelabelledRows) {
  plug("brevant", "VX-B92");
  // Fatal, because the rest means nothing if the manager did not take up the plugged device.
  ASSERT_EQ(devices->deviceName(), "VX-B92");
  const auto sheets = shown<ConnectBrevantDACDialogView>();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_TRUE(shown<ConnectOtherDACDialogView>().empty());
  ConnectBrevantDACDialogView* sheet = sheets[0];
  // The sheet came from a device change, not from the start-up check. That decides both its button
  // text and the preference its check box writes.
  EXPECT_FALSE(sheet->startUp());
  EXPECT_EQ(sheet->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_CONNECTED_DAC_TITLE"));
  EXPECT_EQ(sheet->oStartBtn()->text(), ui::Strings::ids("IDS_BTN_OK"));
  EXPECT_FALSE(sheet->oCheckBtn()->on());

  // The model's row of the shipped table, every row shown, three captions relabelled.
  const auto info = DACInfo::DACInfoWithModelName("VX-B92");
  // The expected values come from the same table the sheet reads, so the test checks that each
  // value reaches its row and does not repeat the model's figures.
  ASSERT_TRUE(info);
  struct Expected {
    Row row;
    const char* caption;
    std::optional<std::string> value;
  };
  // For this model the Frequency, SN and Distorition rows carry the captions for frequency band,
  // pressure level and impedance. The VX-A1 record further down keeps the plain frequency caption.
  for (const Expected& e : {Expected{Row::Model, "IDS_LBL_DIALOG_CONNECTDACBREVANT_MODEL", info->modelName2()},
                            Expected{Row::Frequency, "IDS_LBL_DIALOG_CONNECTDACBREVANT_FREQUENCY_BAND", info->frequency()},
                            Expected{Row::SN, "IDS_LBL_DIALOG_CONNECTDACBREVANT_PRESSURE_LEVEL", info->SN()},
                            Expected{Row::Format, "IDS_LBL_DIALOG_CONNECTDACBREVANT_FORMAT", info->format()},
                            Expected{Row::Distorition, "IDS_LBL_DIALOG_CONNECTDACBREVANT_IMPEDANCE", info->distorition()},
                            Expected{Row::Bit, "IDS_LBL_DIALOG_CONNECTDACBREVANT_BIT", info->bit()},
                            Expected{Row::Sampling, "IDS_LBL_DIALOG_CONNECTDACBREVANT_SAMPLING", info->samplingrate()}}) {
    SCOPED_TRACE(e.caption);
    // Each value has to be there and not empty: it is dereferenced below, and a row without a
    // value would be hidden.
    ASSERT_TRUE(e.value && !e.value->empty());
    EXPECT_TRUE(sheet->isRowShown(e.row));
    EXPECT_EQ(sheet->rowCaption(e.row)->text(), ui::Strings::ids(e.caption));
    EXPECT_EQ(sheet->rowValue(e.row)->text(), QString::fromStdString(*e.value));
  }
  EXPECT_EQ(sheet->rowValue(Row::Model)->text(), "VX-B92");

  // Do not show again, from a device change: only the confirm preference goes off.
  sheet->oCheckBtn()->click();
  sheet->oStartBtn()->click();
  ui::settle();
  EXPECT_TRUE(shown<ConnectBrevantDACDialogView>().empty());
  // The fallback is true, so a preference that was not written would read as on and fail here.
  EXPECT_FALSE(storedAfterRestart(PreferenceManager::kPrefKeyConnectDeviceConfirmOn).toBool(true));
  EXPECT_TRUE(storedAfterRestart(PreferenceManager::kPrefKeyConnectDeviceStartUpOn).isNull());
  EXPECT_EQ(firmwareAlerts, 1);

  // With the confirm preference off the next DAC is not greeted; the firmware alert runs.
  plug("Acme", "USB DAC Pro");
  EXPECT_TRUE(shown<ConnectBrevantDACDialogView>().empty());
  EXPECT_TRUE(shown<ConnectOtherDACDialogView>().empty());
  // One alert came from closing the sheet, the second from this DAC, which was met without a
  // dialog.
  EXPECT_EQ(firmwareAlerts, 2);
}

// Two rounds, because closing the dialog once must not keep it from greeting the next DAC.
TEST_F(DACConnect, AnyOtherUsbDacGetsTheOtherDacDialogEveryTime) {
  for (int i = 0; i < 2; ++i) {
    plug("Acme", "USB DAC Pro " + std::to_string(i));
    const auto others = shown<ConnectOtherDACDialogView>();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(shown<ConnectBrevantDACDialogView>().empty());
    EXPECT_EQ(others[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_CONNECTED_DAC_TITLE"));
    EXPECT_TRUE(others[0]->oMessageLbl()->text().contains(screens::appDisplayName()));
    others[0]->oStartBtn()->click();
    ui::settle();
    EXPECT_TRUE(shown<ConnectOtherDACDialogView>().empty());
  }
  // Start on this dialog ends the splash in both rounds and runs no firmware alert, unlike Start
  // on the model sheet.
  EXPECT_EQ(splashEnds, 2);
  EXPECT_EQ(firmwareAlerts, 0);
  // The other-DAC dialog has no check: no preference was written.
  EXPECT_TRUE(storedAfterRestart(PreferenceManager::kPrefKeyConnectDeviceConfirmOn).isNull());
}

TEST_F(DACConnect, PlainOutputsAreNotGreetedAndANewDacReplacesAnOpenDialog) {
  plug("Acme", "Speaker Dock", platform::AudioPortType::BuiltInSpeaker);
  plug("Acme", "Headphones", platform::AudioPortType::Headphones);
  // Looks at the window's children without the filter of shown(), so a dialog that was opened and
  // dismissed again but not yet deleted would be noticed too.
  EXPECT_TRUE(window.findChildren<DialogBaseView*>().empty());

  plug("Acme", "USB DAC Pro");
  ASSERT_EQ(shown<ConnectOtherDACDialogView>().size(), 1u);
  plug("brevant", "VX-B92");
  // Nothing closed the first dialog by hand, so the new device must have done it.
  EXPECT_TRUE(shown<ConnectOtherDACDialogView>().empty());
  EXPECT_EQ(shown<ConnectBrevantDACDialogView>().size(), 1u);
  // The trailing space makes another product name, yet it still begins with "VX-B92" and so finds
  // the same model. The count stays at one because the earlier sheet is replaced, not covered.
  plug("brevant", "VX-B92 ");  // another unit: a prefix match of the same model
  EXPECT_EQ(shown<ConnectBrevantDACDialogView>().size(), 1u);
}

TEST_F(DACConnect, TheStartUpCheckShowsTheSheetOrTheRootScreensDialog) {
  plug("brevant", "VX-B92");
  // Plugging has already opened a sheet of its own. It is closed so that the next one can only
  // come from the start-up check, while the DAC stays connected.
  for (auto* d : window.findChildren<DialogBaseView*>()) d->dismissWithAnimated(false);
  ui::settle();
  // Compared as int so that a failure prints readable numbers.
  EXPECT_EQ(int(DACConnectDialogs::shared().showStartUpDialog().dialog), int(ConnectDialogKind::Brevant));
  auto sheets = shown<ConnectBrevantDACDialogView>();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_TRUE(sheets[0]->startUp());
  EXPECT_EQ(sheets[0]->oStartBtn()->text(), ui::Strings::ids("IDS_BTN_START"));
  // A second check while the sheet shows adds nothing.
  DACConnectDialogs::shared().showStartUpDialog();
  EXPECT_EQ(shown<ConnectBrevantDACDialogView>().size(), 1u);
  sheets[0]->oStartBtn()->click();  // check off: the start-up preference is written on
  ui::settle();
  // The fallback is the opposite of the expected value, so a preference that was not stored fails.
  EXPECT_TRUE(storedAfterRestart(PreferenceManager::kPrefKeyConnectDeviceStartUpOn).toBool(false));

  plug("Acme", "USB DAC Pro");
  // Closes the other-DAC dialog that plugging opened; otherwise the last check would find that
  // one.
  for (auto* d : window.findChildren<DialogBaseView*>()) d->dismissWithAnimated(false);
  DACConnectDialogs::shared().showStartUpDialog();
  // For a DAC without a model sheet the start-up check calls the hook for the general dialog and
  // does not open the other-DAC dialog.
  EXPECT_EQ(startUpGenerals, 1);
  EXPECT_TRUE(shown<ConnectOtherDACDialogView>().empty());
}

// The stored value is the opposite of the check box, and the way the dialog was opened picks the
// key. In the first case the dialog is a start-up one and the box is checked, so the start-up
// preference becomes false and the confirm preference stays unset.
TEST_F(DACConnect, TheCheckWritesItsInverseIntoThePreferenceOfHowTheDialogWasOpened) {
  struct Case {
    bool lightning, startUp, check;
  };
  const DACInfo info = record({{"Model", "VX-B92"}, {"Frequency", "5Hz - 40kHz"}});
  for (const Case& c : {Case{false, true, true}, Case{false, true, false}, Case{false, false, true},
                        Case{false, false, false}, Case{true, true, true}, Case{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << (c.lightning ? "lightning" : "sheet") << " startUp=" << c.startUp
                                    << " check=" << c.check);
    auto& prefs = platform::UserDefaults::standard();
    // Both preferences are emptied before each case, so a value left by the previous case cannot
    // count as written, nor spoil the check that the other key stays untouched.
    prefs.setObject(platform::Value(), PreferenceManager::kPrefKeyConnectDeviceStartUpOn);
    prefs.setObject(platform::Value(), PreferenceManager::kPrefKeyConnectDeviceConfirmOn);
    int reports = 0;
    // A handler is needed here, since Start does nothing without one. It has to be called once,
    // with index 0.
    auto handler = [&](DialogBaseView&, int64_t index) {
      EXPECT_EQ(index, 0);
      ++reports;
    };
    // Becomes null if the dialog is deleted while settling, so the check below can accept a
    // deleted dialog as well as a dismissed one.
    QPointer<DialogBaseView> dialog;
    CheckTitleBtn* check;
    QPushButton* start;
    if (c.lightning) {
      // The two dialogs are separate classes, so the box and the button are picked out in each
      // branch and the steps that follow can be shared.
      auto* d = ConnectLightningDACDialogView::showWithAnimated(false, "T", "S", c.startUp, handler);
      dialog = d, check = d->oCheckBtn(), start = d->oStartBtn();
    } else {
      auto* d = ConnectBrevantDACDialogView::showWithAnimated(false, "T", "S", info, c.startUp, handler);
      dialog = d, check = d->oCheckBtn(), start = d->oStartBtn();
    }
    // The box starts off, so one click turns it on and no click leaves it off.
    if (c.check) check->click();
    EXPECT_EQ(check->on(), c.check);
    start->click();
    ui::settle();
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(!dialog || dialog->isDisimised());
    const char* written = c.startUp ? PreferenceManager::kPrefKeyConnectDeviceStartUpOn
                                    : PreferenceManager::kPrefKeyConnectDeviceConfirmOn;
    const char* untouched = c.startUp ? PreferenceManager::kPrefKeyConnectDeviceConfirmOn
                                      : PreferenceManager::kPrefKeyConnectDeviceStartUpOn;
    const platform::Value stored = storedAfterRestart(written);
    // Null is ruled out first, so that a preference which was not written cannot pass for one
    // written as off.
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.toBool(), !c.check);
    EXPECT_TRUE(storedAfterRestart(untouched).isNull());
  }
}

TEST_F(DACConnect, RowsWithoutAValueCloseUpAndTheCaptionsFollowTheDisplayModel) {
  const DACInfo full = record({{"Model", "VX-A1"}, {"Frequency", "10Hz"}, {"SN", "120dB"}, {"Format", "PCM"},
                               {"Distorition", "0.001%"}, {"Bit", "32bit"}, {"Sampling", "768kHz"}});
  // Two ways to have no value: SN is left out and Format is empty. Both rows must disappear.
  const DACInfo sparse = record({{"Model", "VX-A1"}, {"Frequency", "10Hz"}, {"Format", ""},
                                 {"Distorition", "0.001%"}, {"Bit", "32bit"}, {"Sampling", "768kHz"}});
  // "Model" and "Model2" differ on purpose, to show which of the two names the sheet follows.
  const DACInfo relabelled = record({{"Model", "VX-A3"}, {"Model2", "VX-B73"}, {"Frequency", "20Hz"}});
  ConnectBrevantDACDialogView fullSheet(&window), sparseSheet(&window), relabelledSheet(&window);
  fullSheet.fill("T", "S", full, false);
  sparseSheet.fill("T", "S", sparse, false);
  relabelledSheet.fill("T", "S", relabelled, false);
  // Walks the rows by number from Model up to kRowCount, so a row added to the enum before
  // kRowCount is checked as well and needs a value in both records.
  for (int row = Row::Model; row < Row::kRowCount; ++row) {
    const bool absent = row == Row::SN || row == Row::Format;
    EXPECT_TRUE(fullSheet.isRowShown(Row(row))) << row;
    EXPECT_EQ(sparseSheet.isRowShown(Row(row)), !absent) << row;
  }
  // Hidden rows must also give up their space; leaving blank lines would keep the two heights
  // equal.
  EXPECT_LT(sparseSheet.contentsHeight(), fullSheet.contentsHeight());
  EXPECT_EQ(fullSheet.rowCaption(Row::Frequency)->text(), ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACBREVANT_FREQUENCY"));
  // The display model decides, whatever "Model" says.
  EXPECT_EQ(relabelledSheet.rowValue(Row::Model)->text(), "VX-B73");
  EXPECT_EQ(relabelledSheet.rowCaption(Row::Frequency)->text(),
            ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACBREVANT_FREQUENCY_BAND"));
  EXPECT_FALSE(relabelledSheet.isRowShown(Row::SN));
}

TEST_F(DACConnect, StartDoesNothingWithoutAHandlerAndTheWebSiteKeepsTheDialogOpen) {
  std::vector<QString> opened;
  // Collects the addresses instead of starting a browser. It refers to a local vector, so it has
  // to be taken out before the test ends.
  ui::installExternalUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  // No web site set: no button for it.
  auto* bare = ConnectOtherDACDialogView::showWithHandler({});
  EXPECT_TRUE(bare->oWebSiteBtn()->isHidden());
  bare->dismissWithAnimated(false);

  // Set only after the first dialog was made, so the test sees the button both without an address
  // and with one.
  testsupport::ScopedEnv website("ORVALO_WEBSITE_URL", "https://maker.test/");
  auto* other = ConnectOtherDACDialogView::showWithHandler({});
  ASSERT_FALSE(other->oWebSiteBtn()->isHidden());
  other->oWebSiteBtn()->click();
  other->oStartBtn()->click();
  ui::settle();
  // Neither opening the web site nor pressing Start has closed the dialog: with an empty handler
  // Start has no effect.
  EXPECT_FALSE(other->isDisimised());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://maker.test/");

  auto* sheet = ConnectBrevantDACDialogView::showWithAnimated(false, "T", "S", record({{"Model", "VX-A1"}}), true, {});
  sheet->oStartBtn()->click();
  ui::settle();
  EXPECT_FALSE(sheet->isDisimised());
  // Without a handler the sheet does not store the check box either, even though it was opened as
  // a start-up dialog.
  EXPECT_TRUE(storedAfterRestart(PreferenceManager::kPrefKeyConnectDeviceStartUpOn).isNull());
  ui::installExternalUrlOpener({});
}

// A links.json of another scheme: the other DAC's dialog offers no web site, and its button,
// clicked all the same, opens nothing.
TEST_F(DACConnect, AWebSiteOfAnotherSchemeIsNeitherOfferedNorOpened) {
  std::vector<QString> opened;
  ui::installExternalUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return true;
  });
  const testsupport::LinksFile links("ORVALO_WEBSITE_URL");
  for (const char* hostile : testsupport::kNonWebLinks) {
    SCOPED_TRACE(hostile);
    // Written before the dialog is made, so that the dialog has this round's address to judge.
    links.write("websiteUrl", hostile);
    auto* other = ConnectOtherDACDialogView::showWithHandler({});
    EXPECT_TRUE(other->oWebSiteBtn()->isHidden());
    // In Qt, click() also works on a hidden button as long as it is enabled, so this reaches the
    // button's action and shows that hiding is not the only barrier.
    other->oWebSiteBtn()->click();
    other->dismissWithAnimated(false);
    ui::settle();
  }
  // Looked at once after the loop, so one address opened in one round is enough to fail.
  EXPECT_EQ(opened, std::vector<QString>{});
  ui::installExternalUrlOpener({});
}

TEST_F(DACConnect, DevicesFoundWhileTheSplashWaitsAreLeftToTheStartUpCheck) {
  // The splash is a child of the host window, and while it waits a device change must not open a
  // dialog over it.
  auto* splash = new screens::SplashViewController(&window);
  plug("brevant", "VX-B92");
  EXPECT_TRUE(shown<ConnectBrevantDACDialogView>().empty());
  splash->finishSplash(false);
  plug("Acme", "USB DAC Pro");
  // The second DAC is greeted once the splash has finished, which shows that the splash was what
  // held back the first.
  EXPECT_EQ(shown<ConnectOtherDACDialogView>().size(), 1u);
}

// Every text of the two connect dialogs is drawn at a size of the type scale.
TEST_F(DACConnect, TheDialogsTextsUseTheTypeScalesSizes) {
  const DACInfo info = record({{"Model", "VX-B92"}, {"Frequency", "5Hz - 40kHz"}});
  // Guarded pointers, because settling may delete a dialog; the loop then fails cleanly instead of
  // using a dead one.
  std::vector<QPointer<DialogBaseView>> dialogs{
      ConnectLightningDACDialogView::showWithAnimated(false, "T", "S", false, {}),
      ConnectBrevantDACDialogView::showWithAnimated(false, "T", "S", info, false, {})};
  ui::settle();
  for (const QPointer<DialogBaseView>& dialog : dialogs) {
    ASSERT_TRUE(dialog);
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      // A label without text draws nothing, so its font size does not matter.
      if (label->text().isEmpty()) continue;
      // QFontInfo gives the size of the font really used, which can differ from the size asked
      // for.
      const int px = QFontInfo(label->font()).pixelSize();
      // The size has to equal one of the scale's steps exactly; being close to one is not enough.
      const bool onScale = std::any_of(ui::TypeScale::kSteps.begin(), ui::TypeScale::kSteps.end(),
                                       [px](const ui::TypeScale::Step& s) { return s.pixels == px; });
      EXPECT_TRUE(onScale) << label->objectName().toStdString() << " at " << px << " px";
    }
    dialog->dismissWithAnimated(false);
  }
  ui::settle();
}
