// The offscreen Qt application the frame's tests run in, scripted services, a query source
// with or without songs, and a recorder of the frame's notifications.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "library/model/BaseMediaQuery.h"
#include "platform/NotificationCenter.h"
#include "shell/ShellServices.h"

namespace shelltest {

// Runs the main queue and Qt's posted events (deferred deletes too) until both are idle,
// finishing animations on the way.
void drain();

// Services whose answers a test sets.
struct ScriptedServices : shell::ShellServices {
  shell::OutputIndicatorState output;
  bool songs = false;
  bool wireless = false;
  size_t servers = 0;
  size_t quickHolders = 0;
  std::vector<size_t> quickActions;
  int wirelessOpens = 0;
  int accessoryDisconnects = 0;
  int accessoryConnects = 0;
  int documentEditStarts = 0;
  shell::OutputIndicatorState outputIndicatorState() override { return output; }
  bool songFileExists() override { return songs; }
  bool wirelessStorageDiscovered() override { return wireless; }
  size_t mediaServerCount() override { return servers; }
  std::string externalStorageDeviceName() override { return "SD Card"; }
  std::string wirelessStorageDeviceName() override { return "Air Disk"; }
  void openWirelessStorageIfNeeds(std::function<void()> opened) override {
    ++wirelessOpens;
    if (opened) opened();
  }
  size_t quickHolderCount() override { return quickHolders; }
  void quickAction(size_t index) override { quickActions.push_back(index); }
  void accessoryDidDisconnect() override { ++accessoryDisconnects; }
  void accessoryDidConnect() override { ++accessoryConnects; }
  void startDocumentEditing() override { ++documentEditStarts; }
  std::string deviceModelName() override { return "Desk"; }
};

// Installs services (and restores the defaults when it goes).
struct ServicesScope {
  ScriptedServices services;
  ServicesScope() { shell::ShellServices::install(&services); }
  ~ServicesScope() { shell::ShellServices::install(nullptr); }
};

// A library query whose song list holds `songs` rows.
class FixedSongsQuery : public BaseMediaQuery {
 public:
  explicit FixedSongsQuery(uint64_t songs) : songs_(songs) {}
  bool loadSongsWithFilter(const BaseMediaQueryFilter&) override {
    loaded_ = true;
    return true;
  }
  uint64_t mediaItemCount() const override { return loaded_ ? songs_ : 0; }

 private:
  uint64_t songs_;
  bool loaded_ = false;
};

// Records the posts of some notification names, with the integer under `key` (-1 if none).
class PostRecorder {
 public:
  struct Post {
    std::string name;
    const void* sender;
    int64_t value;
  };
  PostRecorder(std::vector<std::string> names, std::vector<std::string> keys);
  std::vector<Post> posts;
  std::vector<std::string> names() const;

 private:
  std::vector<platform::ObserverToken> tokens_;
};

}  // namespace shelltest
