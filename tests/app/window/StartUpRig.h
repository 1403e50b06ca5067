// The start-up over one audio output: the device manager on a fake backend offering `port`, the
// root screen in a phone-shaped window, its splash run on a manual clock until the start-up
// dialog (if any) is up, or left waiting when `waitEnds` is false.
#pragma once

#include <QObject>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/ContentsViewController.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "fakes/FakeAudioBackend.h"
#include "fakes/ManualScheduler.h"
#include "settings/ui/dac/DACConnectDialogs.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/Settle.h"

class StartUpRig {
 public:
  explicit StartUpRig(const platform::AudioPort& port, bool waitEnds = true) {
    backend_->setPorts({port});
    backend_->emitChange();
    settingsui::DACConnectDialogs::shared().setDeviceManager(&devices_);
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
    root = new ContentsViewController(&window, true, &clock);
    root->resize(window.size());
    QObject::connect(root, &ContentsViewController::splashFinished, [this] { finished = true; });
    window.show();
    ui::settle();
    if (!waitEnds) return;
    clock.advance(std::chrono::seconds(10));
    ui::settle();
  }
  ~StartUpRig() {
    settingsui::DACConnectDialogs::shared().setDeviceManager(nullptr);
    DialogBaseView::setHostWindow(nullptr);
  }
  StartUpRig(const StartUpRig&) = delete;
  StartUpRig& operator=(const StartUpRig&) = delete;

  // The open dialogs of class `D`.
  template <typename D>
  std::vector<D*> open() const {
    std::vector<D*> list;
    for (auto* d : window.findChildren<D*>())
      if (!d->isDisimised()) list.push_back(d);
    return list;
  }

 private:
  class NoWait final : public OvAudioDeviceManager::Clock {
   public:
    void sleepFor(std::chrono::milliseconds) override {}
  };
  FakeAudioBackend* backend_ = nullptr;
  platform::AudioSession session_{[this] {
    auto owned = std::make_unique<FakeAudioBackend>();
    backend_ = owned.get();
    return owned;
  }()};
  OvAudioDeviceManager devices_{session_, std::make_shared<NoWait>()};

 public:
  ManualScheduler clock;
  QWidget window;
  ContentsViewController* root = nullptr;
  bool finished = false;
};
