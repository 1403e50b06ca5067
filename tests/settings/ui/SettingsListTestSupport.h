// What the tests of the settings list, the network, general and share text pages and the about
// screens share: a window for their dialogs, the screen at the root of a navigation stack (so
// the screens its rows open are really pushed), discovery over the fake UPnP stack, the
// registered settings screens, and web links recorded instead of opened.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakeUPnPStack.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "settings/ui/SettingsScreens.h"
#include "shell/container/ListContainerViewController.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Settle.h"

namespace settingstest {

class ReachableNetwork : public UPnPNetworkMonitor {
 public:
  int currentReachabilityStatus() const override { return 1; }
  const void* sender() const override { return this; }
};

// Discovery over the fake stack, installed as the screens' device lists.
struct FakeDiscovery {
  FakeDiscovery() {
    devices = {manager.get(), renderers.get(), servers.get()};
    playbackui::installNetworkDevices(&devices);
  }
  ~FakeDiscovery() {
    playbackui::installNetworkDevices(nullptr);
    ui::settle();
  }
  // Whether a control point is searching now.
  bool searching() const { return manager->hasControlPoint() && stack->current() && !stack->current()->stopped(); }

  std::shared_ptr<FakeUPnPStack> stack = std::make_shared<FakeUPnPStack>();
  std::unique_ptr<UPnPDeviceManager> manager =
      std::make_unique<UPnPDeviceManager>(stack, std::make_shared<ReachableNetwork>());
  std::unique_ptr<UPnPAVTransportManager> renderers = std::make_unique<UPnPAVTransportManager>(*manager);
  std::unique_ptr<UPnPContentDirectoryManager> servers = std::make_unique<UPnPContentDirectoryManager>(*manager);
  playbackui::NetworkDevices devices;
};

// An environment variable set for a scope, then put back as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (before_)
      ::setenv(name_.c_str(), before_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// A window for dialogs, web links recorded, the settings screens registered.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
    settingsui::registerSettingsScreens();
    ui::installExternalUrlOpener([this](const QString& url) {
      opened.push_back(url);
      return true;
    });
  }
  ~ScreenTest() override {
    for (auto* d : window.findChildren<DialogBaseView*>()) d->dismissWithAnimated(false);
    stack.reset();
    ui::settle();
    ui::installExternalUrlOpener({});
    DialogBaseView::setHostWindow(nullptr);
  }
  // Puts `screen` at the root of a navigation stack and loads it.
  template <typename S>
  S* root(S* screen) {
    stack = std::make_unique<ui::NavStack>(screen);
    screen->resize(375, 600);
    screen->loadViewIfNeeded();
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    return screen;
  }
  template <typename D>
  std::vector<D*> shown() {
    ui::settle();
    std::vector<D*> list;
    for (auto* d : window.findChildren<D*>())
      if (!d->isDisimised()) list.push_back(d);
    return list;
  }
  // The container a row pushed; none when the root is still on top.
  shell::ListContainerViewController* top() {
    ui::settle();
    return dynamic_cast<shell::ListContainerViewController*>(stack->topScreen());
  }
  void popToRoot() {
    stack->popToRoot(false);
    ui::settle();
  }
  // The stored value of a key as the file holds it (what the next start reads).
  static platform::Value onDisk(const std::string& key) {
    platform::UserDefaults::standard().waitForBackgroundSaves();
    return platform::UserDefaults(platform::Paths::home() / platform::UserDefaults::kFileName).objectForKey(key);
  }

  QWidget window;
  std::unique_ptr<ui::NavStack> stack;
  std::vector<QString> opened;
};

}  // namespace settingstest
