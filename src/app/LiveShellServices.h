// The frame's view of the running system: the play controller, the renderer and media-server
// lists, the output device, the imported library, the storages and the quick functions.
#pragma once

#include "platform/AudioSession.h"
#include "shell/ShellServices.h"

class LiveShellServices : public shell::ShellServices {
 public:
  // The outputs to choose from are followed from here on: a change tells the title's route button.
  LiveShellServices();

  shell::OutputIndicatorState outputIndicatorState() override;
  bool songFileExists() override;
  bool wirelessStorageDiscovered() override;
  size_t mediaServerCount() override;
  std::string externalStorageDeviceName() override;
  std::string wirelessStorageDeviceName() override;
  void openWirelessStorageIfNeeds(std::function<void()> opened) override;
  void startDocumentEditing() override;
  void accessoryDidConnect() override;
  void accessoryDidDisconnect() override;
  size_t quickHolderCount() override;
  void quickAction(size_t index) override;
  std::string deviceModelName() override;

 private:
  platform::AudioSession::Observation routes_;
};
