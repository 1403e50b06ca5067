// The network-playback notice at start-up (a wireless output with network devices switched on):
// its settings button presents the settings list over the frame and the splash ends behind it;
// OK only ends the splash.
#include <gtest/gtest.h>

#include <QPushButton>

#include "StartUpRig.h"
#include "app/ContentsViewController.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "fakes/FakeAudioBackend.h"
#include "fakes/ManualScheduler.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/ui/AboutNetworkPlayDialogView.h"
#include "settings/ui/dac/DACConnectDialogs.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"

namespace {

using Notice = playbackui::AboutNetworkPlayDialogView;

TEST(NetworkPlayNotice, SettingsOpensTheSettingsListAndOKOnlyEndsTheSplash) {
  // The button is a pointer to a member function, so one body clicks either button and only the
  // expected outcome differs.
  struct Case {
    const char* name;
    QPushButton* (Notice::*button)() const;
    bool settingsShown;
  };
  for (const Case& c : {Case{"settings", &Notice::oSettingBtn, true}, Case{"OK", &Notice::oOKBtn, false}}) {
    SCOPED_TRACE(c.name);
    // Set in each round before the rig is made, so the OK round does not rest on what the settings
    // round left behind.
    PreferenceManager::sharedManager().setConnectDeviceStartUpOn(true);
    PreferenceManager::sharedManager().setConnectNetworkDevice(true);
    platform::AudioPort port;
    port.type = platform::AudioPortType::Bluetooth;
    port.name = port.product = "Speaker";
    port.manufacturer = "someone";
    port.uid = "bt:speaker";
    port.pcmName = "null";
    StartUpRig rig(port);
    auto* root = rig.root;
    const auto notices = rig.open<Notice>();
    // Stops here when no notice opened, as front() on an empty list is undefined.
    ASSERT_EQ(notices.size(), 1u);
    Notice* notice = notices.front();
    (notice->*c.button)()->click();
    ui::settle();
    // The rig's clock is moved by hand past the splash's end, with events settled before and
    // after. The splash must finish in both rounds, also with the settings list over it.
    rig.clock.advance(std::chrono::seconds(10));
    ui::settle();
    EXPECT_TRUE(rig.finished);
    const auto presented = root->host()->presented();
    // Each step passes a null on: with nothing presented, split and list are null and the
    // comparison below gives false, which is what the OK round expects.
    auto* split = presented.empty() ? nullptr : qobject_cast<shell::SplitViewController*>(presented.back());
    auto* list = split ? dynamic_cast<shell::ListContainerViewController*>(split->primary()->topScreen()) : nullptr;
    EXPECT_EQ(list != nullptr && list->viewType() == ViewTypeSettings, c.settingsShown);
    // What the settings button presented is taken down while the rig still lives, before the next
    // round builds its own.
    if (!presented.empty()) root->host()->dismiss(false);
    ui::settle();
  }
  // The manager is shared, so the switch would otherwise stay on for later tests in this process.
  PreferenceManager::sharedManager().setConnectNetworkDevice(false);
}

}  // namespace
