// The root screen hands the media keys to the play controller, whichever child has the focus,
// and reads the window's shape as its orientation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <thread>

#include "StartUpRig.h"
#include "app/ContentsViewController.h"
#include "app/MainWindow.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "fakes/FakeAudioBackend.h"
#include "fakes/firmware/FakeFirmwareServer.h"
#include "platform/RunLoop.h"
#include "support/Waits.h"
#include "playback/ui/AboutNetworkPlayDialogView.h"
#include "screens/home/StartupDialogs.h"
#include "settings/ui/dac/ConnectDACDialogViews.h"
#include "settings/ui/dac/DACConnectDialogs.h"
#include "fakes/ManualScheduler.h"
#include "library/prefs/PreferenceManager.h"
#include "ui/controls/CheckTitleBtn.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "platform/mpris/RemoteCommand.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"

namespace {

using platform::RemoteCommand;

// The sink collects what the root screen passes on, so each key can be checked by the exact list
// of events it caused.
TEST(ContentsViewController, MediaKeysBecomeRemoteControlEvents) {
  MainWindow window(false);
  std::vector<int64_t> events;
  window.rootViewController()->setRemoteControlSink([&](int64_t subtype) { events.push_back(subtype); });
  window.show();
  ui::settle();

  // An empty command marks a key that must cause no remote-control event: ordinary typing keys may
  // not reach the player this way.
  const std::pair<int, std::optional<RemoteCommand>> cases[] = {
      {Qt::Key_MediaPlay, RemoteCommand::Play},
      {Qt::Key_MediaPause, RemoteCommand::Pause},
      {Qt::Key_MediaTogglePlayPause, RemoteCommand::TogglePlayPause},
      {Qt::Key_MediaStop, RemoteCommand::Stop},
      {Qt::Key_MediaNext, RemoteCommand::NextTrack},
      {Qt::Key_MediaPrevious, RemoteCommand::PreviousTrack},
      {Qt::Key_A, std::nullopt},
      {Qt::Key_Space, std::nullopt},
  };
  // Sent to the window and to a child deep inside it.
  for (QWidget* target : {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.host())}) {
    for (const auto& [key, command] : cases) {
      // Cleared before each key, so the check sees the effect of one press only.
      events.clear();
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      // sendEvent returns after the event has been delivered, so the list can be read at once
      // without settling.
      QApplication::sendEvent(target, &press);
      if (command) {
        // The subtype handed to the sink is the number of the command itself. Comparing with a
        // list of one also fails if a key is reported twice, for instance by both the child and
        // the window.
        EXPECT_EQ(events, std::vector<int64_t>{int64_t(*command)}) << key;
      } else {
        EXPECT_TRUE(events.empty()) << key;
      }
    }
  }
}

TEST(ContentsViewController, WindowShapeIsTheOrientation) {
  MainWindow window(false);
  window.show();
  ContentsViewController* root = window.rootViewController();
  std::vector<bool> changes;
  // Connected before the first settling, so a report of the initial portrait shape would appear in
  // the list and fail the comparison at the end.
  QObject::connect(root, &ContentsViewController::orientationChanged, [&](bool portrait) { changes.push_back(portrait); });
  ui::settle();
  EXPECT_TRUE(root->isPortrait());

  window.resize(800, 500);
  ui::settle();
  EXPECT_FALSE(root->isPortrait());
  window.resize(820, 480);  // still landscape: no change reported
  ui::settle();
  window.resize(500, 500);  // square counts as portrait
  ui::settle();
  EXPECT_TRUE(root->isPortrait());
  // One entry for each flip: 800x500 gives false, 820x480 nothing, 500x500 true.
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  // The frame fills the root screen whatever its shape.
  EXPECT_EQ(window.host()->geometry(), root->rect());
}

// The firmware check of a maker's "VX-C58" on USB (start-up dialogs off): the splash stays
// behind the new-firmware notice until it is answered, and a device change meanwhile, without
// confirmation, asks nothing more; a device change while the splash still waits runs the check
// too.
TEST(ContentsViewController, TheFirmwareCheckHoldsTheSplashBehindItsNotice) {
  FakeFirmwareServer server;
  ::setenv("ORVALO_FIRMWARE_BASE_URL", server.baseUrl().c_str(), 1);
  // The server offers a version for exactly the model the port below names, which is what brings
  // up the notice.
  server.setModel("VX-C58/version.json", {"VX-C58", "1.3.0"});
  PreferenceManager& preferences = PreferenceManager::sharedManager();
  // With the greeting and the network notice off, the dialog that appears can only come from the
  // firmware check.
  preferences.setConnectDeviceStartUpOn(false);
  preferences.setConnectNetworkDevice(false);
  platform::AudioPort port;
  port.type = platform::AudioPortType::UsbAudio;
  port.name = port.product = "VX-C58";
  port.manufacturer = "brevant";
  port.uid = "usb:0a12:0001:brevant:VX-C58:0001:0";
  port.pcmName = "null";
  // The check talks to the server, so its result arrives some turns of the run loop later. Each
  // turn settles the interface before looking at the condition, and the limit ends the wait if it
  // never comes true.
  auto settleUntil = [](const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(
        [&] {
          ui::settle();
          return condition();
        },
        testsupport::kHangLimit);
  };
  {
    // The rig lives in its own block, so its window and root screen are gone before the second
    // part builds new ones.
    StartUpRig rig(port);
    ASSERT_TRUE(settleUntil([&] { return !rig.open<OKCancelDialogView>().empty(); }));
    EXPECT_FALSE(rig.finished) << "the splash ended before the notice was answered";
    EXPECT_TRUE(rig.root->splashVC());
    const auto notices = rig.open<OKCancelDialogView>();
    // Asserted rather than expected, because the lines below index the first notice.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]->oTitleLbl()->text(), ui::Strings::ids("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT_TITLE"));

    preferences.setConnectDeviceConfirmOn(false);
    // The number of requests the first check needed isn't fixed here, so the test remembers it and
    // compares against it afterwards.
    const size_t asked = server.requests().size();
    settingsui::DACConnectDialogs::shared().deviceDidChange("VX-C58", 4);
    ui::settle();
    EXPECT_EQ(server.requests().size(), asked) << "a check while the notice shows";
    EXPECT_EQ(rig.open<OKCancelDialogView>().size(), 1u);

    // Calls the dialog's handler directly with button 0, which answers the notice; that answer is
    // what lets the splash end.
    notices[0]->clickButtonHandler()(*notices[0], 0);
    ui::settle();
    EXPECT_TRUE(rig.finished);
    // Whatever is still open is dismissed without animation, so no dialog is left running when the
    // rig goes.
    for (DialogBaseView* d : rig.open<DialogBaseView>()) d->dismissWithAnimated(false);
    ui::settle();
  }
  {
    // Start-up dialogs on, so only the device change asks.
    preferences.setConnectDeviceStartUpOn(true);
    StartUpRig rig(port, false);
    // The second part is about a splash that still waits, so it stops here if the rig has already
    // let it end.
    ASSERT_TRUE(rig.root->splashVC());
    // Taken after the rig is built, so only a request caused by the device change can raise the
    // number.
    const size_t asked = server.requests().size();
    settingsui::DACConnectDialogs::shared().deviceDidChange("VX-C58", 4);
    EXPECT_TRUE(settleUntil([&] { return server.requests().size() > asked; }))
        << "a device change while the splash waits ran no firmware check";
    ASSERT_TRUE(settleUntil([&] { return !rig.open<OKCancelDialogView>().empty(); }));
    for (DialogBaseView* d : rig.open<DialogBaseView>())
      if (d->clickButtonHandler()) d->clickButtonHandler()(*d, 0);
    // The open dialogs are fetched again, since answering them may have closed some or opened
    // others.
    for (DialogBaseView* d : rig.open<DialogBaseView>()) d->dismissWithAnimated(false);
    ui::settle();
  }
  // The preferences and the environment outlive the test, so both are put back for the tests that
  // follow.
  preferences.setConnectDeviceConfirmOn(true);
  ::unsetenv("ORVALO_FIRMWARE_BASE_URL");
}

// Both settings share one path: with the dialog on the splash needs the time and the answer, with
// it off the time alone.
TEST(ContentsViewController, SplashStaysUntilTheFirstStartDialogIsAnswered) {
  for (bool startUpDialogOn : {true, false}) {
    SCOPED_TRACE(startUpDialogOn);
    PreferenceManager::sharedManager().setConnectDeviceStartUpOn(startUpDialogOn);
    // Declared before the window, so it is destroyed after it: the root screen keeps a pointer to
    // this clock and is deleted with the window.
    ManualScheduler clock;
    QWidget window;
    window.resize(375, 667);
    // The host window is shared by all dialogs and points to a local here, so it must be cleared
    // before the window goes out of scope.
    DialogBaseView::setHostWindow(&window);
    // Owned by the window as its Qt parent; the test must not delete it.
    auto* root = new ContentsViewController(&window, true, &clock);
    root->resize(window.size());
    bool finished = false;
    QObject::connect(root, &ContentsViewController::splashFinished, [&] { finished = true; });
    window.show();
    ui::settle();
    // The manual clock hasn't moved yet, so the splash must still be up however long the test took
    // to get here.
    ASSERT_TRUE(root->splashVC());
    EXPECT_FALSE(finished);

    // Moves the clock past the splash's waiting time without any real delay.
    clock.advance(std::chrono::seconds(10));
    ui::settle();
    if (startUpDialogOn) {
      // The splash waits behind the dialog until it is answered.
      ASSERT_TRUE(root->startUpDlg());
      EXPECT_FALSE(finished);
      EXPECT_TRUE(root->splashVC());
      root->startUpDlg()->oStartBtn()->click();
      ui::settle();
    } else {
      EXPECT_FALSE(root->startUpDlg());
    }
    // Reached by both cases: after the click on the start button, or straight after the clock has
    // moved.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(root->splashVC());
    DialogBaseView::setHostWindow(nullptr);
  }
}

// The start-up greets the output device: a maker's DAC with its sheet, a network output (when
// asked for) with the network-playback notice, anything else with the first-start dialog; the
// splash waits behind each until it is answered.
TEST(ContentsViewController, TheStartUpDialogIsTheOutputDevices) {
  enum class Shown { Sheet, NetworkNotice, FirstStart };
  struct Case {
    const char* name;
    platform::AudioPortType type;
    const char* manufacturer;
    bool networkNotice;
    Shown shown;
  };
  // The two USB rows differ in name and maker and get different greetings; the two Bluetooth rows
  // differ only in the network preference. Each shows one condition at work while the type stays
  // the same.
  const Case cases[] = {
      {"VX-B92", platform::AudioPortType::UsbAudio, "brevant", false, Shown::Sheet},
      {"Desk DAC", platform::AudioPortType::UsbAudio, "someone", false, Shown::FirstStart},
      {"Speaker", platform::AudioPortType::Bluetooth, "someone", true, Shown::NetworkNotice},
      {"Speaker", platform::AudioPortType::Bluetooth, "someone", false, Shown::FirstStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.networkNotice ? " notice on" : ""));
    PreferenceManager::sharedManager().setConnectDeviceStartUpOn(true);
    PreferenceManager::sharedManager().setConnectNetworkDevice(c.networkNotice);
    platform::AudioPort port;
    port.type = c.type;
    port.name = port.product = c.name;
    port.manufacturer = c.manufacturer;
    port.uid = std::string("usb:0a12:0001:") + c.manufacturer + ":" + c.name + ":0001:0";
    port.pcmName = "null";
    StartUpRig rig(port);
    auto& window = rig.window;
    auto* root = rig.root;
    // A reference, not a copy: it has to show the change that the answer brings about further
    // down.
    const bool& finished = rig.finished;
    const auto sheets = rig.open<settingsui::ConnectBrevantDACDialogView>();
    const auto notices = rig.open<playbackui::AboutNetworkPlayDialogView>();
    // All three greetings are checked in every case, so a second dialog opened along with the
    // right one fails too.
    EXPECT_EQ(sheets.size(), c.shown == Shown::Sheet ? 1u : 0u);
    EXPECT_EQ(notices.size(), c.shown == Shown::NetworkNotice ? 1u : 0u);
    EXPECT_EQ(root->startUpDlg() != nullptr, c.shown == Shown::FirstStart);
    EXPECT_FALSE(finished) << "the splash ended before the dialog was answered";
    // A dismissed dialog can still be a child of the window, so those are skipped; calling their
    // handler would answer them a second time.
    for (DialogBaseView* d : window.findChildren<DialogBaseView*>())
      if (!d->isDisimised() && d->clickButtonHandler()) d->clickButtonHandler()(*d, 0);
    ui::settle();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(root->splashVC());
    for (DialogBaseView* d : window.findChildren<DialogBaseView*>())
      if (!d->isDisimised()) d->dismissWithAnimated(false);
    ui::settle();
  }
  // The last row already leaves it off; this keeps the shared preference off for later tests even
  // if the rows are reordered.
  PreferenceManager::sharedManager().setConnectNetworkDevice(false);
}

// The welcome greets every start over the same home, answered or left open, until the user
// ticks its do-not-show box and starts; the general settings' switch brings it back.
TEST(ContentsViewController, TheWelcomeGreetsEveryStartUntilItsBoxIsTicked) {
  PreferenceManager& preferences = PreferenceManager::sharedManager();
  // With the network notice off and a device from another maker, neither of the other greetings
  // applies and the welcome is the one to appear.
  preferences.setConnectDeviceStartUpOn(true);
  preferences.setConnectNetworkDevice(false);
  platform::AudioPort port;
  port.type = platform::AudioPortType::UsbAudio;
  port.name = port.product = "Desk DAC";
  port.manufacturer = "someone";
  port.uid = "usb:0a12:0001:someone:Desk DAC:0001:0";
  port.pcmName = "null";
  enum class Answer { Start, LeftOpen, TickAndStart };
  // The order matters: the second start shows that an answer without the tick doesn't silence the
  // welcome, the third that leaving it open doesn't either. Only the last one ticks the box.
  for (const Answer answer : {Answer::Start, Answer::LeftOpen, Answer::Start, Answer::TickAndStart}) {
    StartUpRig start(port);
    ASSERT_TRUE(start.root->startUpDlg()) << "a start before the box was ticked was not greeted";
    // The box must be clear at every start, otherwise the click below would take the tick away
    // instead of setting it.
    EXPECT_FALSE(start.root->startUpDlg()->oCheckBtn()->on());
    EXPECT_FALSE(start.finished);
    // Ticked before the start button is pressed, because that press ends the dialog.
    if (answer == Answer::TickAndStart) start.root->startUpDlg()->oCheckBtn()->click();
    if (answer != Answer::LeftOpen) {
      start.root->startUpDlg()->oStartBtn()->click();
      ui::settle();
      EXPECT_TRUE(start.finished);
    }
    for (DialogBaseView* d : start.open<DialogBaseView>()) d->dismissWithAnimated(false);
    ui::settle();
  }
  EXPECT_FALSE(preferences.connectDeviceStartUpOn());
  // Two starts, so a setting that suppressed the welcome just once would be noticed.
  for (int later = 0; later < 2; ++later) {
    StartUpRig next(port);
    EXPECT_FALSE(next.root->startUpDlg()) << "start " << later + 1 << " after the tick showed the welcome";
    EXPECT_TRUE(next.open<screens::StartUpDialogView>().empty());
    // Nothing has been clicked here: with no dialog to wait for, the splash must have ended on its
    // own by the time the rig is built.
    EXPECT_TRUE(next.finished) << "the splash waited for a welcome that is not shown";
  }
  // Stands in for the switch in the general settings, and also leaves the shared preference on for
  // later tests.
  preferences.setConnectDeviceStartUpOn(true);
  StartUpRig again(port);
  EXPECT_TRUE(again.root->startUpDlg());
  for (DialogBaseView* d : again.open<DialogBaseView>()) d->dismissWithAnimated(false);
  ui::settle();
}

TEST(ContentsViewController, StreamingAccountEventsShowTheirNotices) {
  QWidget window;
  window.resize(375, 667);
  DialogBaseView::setHostWindow(&window);
  auto* root = new ContentsViewController(&window, false);
  window.show();
  // The first two events come from a thread that has ended before the test settles. Qt widgets
  // belong to the main thread, so the root screen has to hand the notice over to it, and the
  // settling afterwards lets it appear.
  const std::pair<std::function<void()>, const char*> cases[] = {
      // Reported off the main thread.
      {[&] { std::thread([&] { root->detectedLoginFailedWithUnexpectedError(); }).join(); },
       "IDS_LBL_DIALOG_DACUPDATE_NETWORKERROR"},
      {[&] { std::thread([&] { root->detectedNonPremiumAccount(); }).join(); }, "IDS_LBL_DIALOG_NON_PREMIUM"},
      {[&] { root->detectedSpotifyAppNotInstalled(); }, "IDS_LBL_SPOTIFY_WELCOM_MESSAGE"},
  };
  for (const auto& [event, titleKey] : cases) {
    event();
    ui::settle();
    QStringList titles;
    for (auto* dialog : window.findChildren<OKCancelDialogView*>()) {
      // The notice of the case before may still be a child of the window after its dismissal;
      // counting it would add a second title.
      if (dialog->isDisimised()) continue;
      titles << dialog->oTitleLbl()->text();
      // Closes the notice through its only button once the title is noted, so the next event
      // starts with none open.
      dialog->oOnlyBtn()->click();
    }
    // Compared with a list of one title, so a missing notice, a wrong one and a doubled one all
    // fail.
    EXPECT_EQ(titles, QStringList{ui::Strings::ids(titleKey)}) << titleKey;
    ui::settle();
  }
  // Cleared before the local window is destroyed, so that no later dialog is placed on a window
  // that no longer exists.
  DialogBaseView::setHostWindow(nullptr);
}

}  // namespace
