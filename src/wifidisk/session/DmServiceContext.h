// The client service's context: the discovery threads and device list, the status listener, the
// connection to one device (its address, session id, ports and login facts), the last status
// notification and the copy and search records the listener reports progress into.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "wifidisk/discovery/DiscoveryService.h"
#include "wifidisk/listing/FileList.h"
#include "wifidisk/listing/ListingSettings.h"
#include "wifidisk/transport/WifiDiskCall.h"

constexpr size_t kDmVersionBytes = 32;
constexpr size_t kDmCurrentNameBytes = 512;
constexpr size_t kDmKitDirectoryMax = 1024;

// What the connect learns and every later command copies into its request.
struct DmConnection {
  std::string deviceIp;  // empty when no device is connected
  std::string session;
  std::string sessionOwner;  // the device the session id came from
  int functionList = 0;
  uint16_t clientPort = 13111;
  uint16_t routerPort = 13111;
  uint16_t filePort = 13111;
  std::string version;
  uint16_t databaseSign = 0;
  uint8_t statusChangeFlag = 0;
  uint8_t funcListFlag = 0;
};

// Progress of one copy or delete job the file layer started; the listener updates it.
struct DmCopyRecord {
  int seq = 0;
  int status = 0;
  uint64_t totalProgress = 0;
  uint64_t currentProgress = 0;
  int currentFiles = 0;
  int fileCount = 0;
  std::string currentName;
  std::function<void(DmCopyRecord&)> progress;
  // Wakes the job's waits when the user cancels it; shared by the snapshots taken of the record.
  std::shared_ptr<DmCancel> cancel = std::make_shared<DmCancel>();
};

// A search the file layer started; the listener hands it its results.
struct DmSearchRecord {
  int searchSeq = 0;
  int status = 0;
  FileListRecord results;
  std::function<void(DmSearchRecord&)> callback;
};

// One download or upload in progress; the workers report into it.
struct DmTransferRecord {
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> done{0};
  int taskSeq = 0;
  std::atomic<int> stop{0};  // -1 asks a running download to stop
  DmCancel cancel;           // wakes its waits at once when it is stopped
  std::function<void(DmTransferRecord&)> callback;
};

struct DmPowerRecord {
  int power_status = 0;
  int power = 0;
};

// Firmware facts the connect reads (command 54) for the firmware-update check.
struct DmFirmwareCache {
  std::string name;
  std::string version;
  int versionFlag = 0;
};

struct dm_service_ctx {
  WifiDiskConfig config;
  std::string kitDirectory;
  ListingSettings listing;

  // Guards the copy and search lists; lives as long as the context, so the listener never
  // locks a mutex a disconnect destroyed.
  std::mutex mutex;
  std::list<DmCopyRecord*> copyList;
  std::list<DmSearchRecord*> searchList;
  std::list<DmTransferRecord*> downloadList;
  std::list<DmTransferRecord*> uploadList;
  // Each transfer copies its callback at its start, under mutex: set them before transfers run,
  // or under mutex, never per transfer (a transfer reports through its own record).
  std::function<void(DmTransferRecord&)> downloadCallback;
  std::function<void(DmTransferRecord&)> uploadCallback;

  DiscoveryContext discovery;
  DmConnection connection;
  std::mutex connectionMutex;  // the listener reads the connected address while commands change it

  // Set by the listener just before the status callback, read inside it.
  std::function<void(dm_service_ctx&)> statusCallback;
  // Installed on every copy and delete record the file layer creates; copied under mutex, like
  // the transfer callbacks, and set the same way.
  std::function<void(DmCopyRecord&)> copyCallback;
  int statusKind = 0;
  int diskFolderState = 0;
  DiskList diskList;
  DmPowerRecord power;
  int databaseSeq = 0;
  DmFirmwareCache firmware;

  std::atomic<int> startCounter{0};
  std::mutex startMutex;
  int statusFd = -1;
  std::thread statusThread;
  // Wakes the status listener's receive when the service stops; made anew at each start.
  std::unique_ptr<DmCancel> statusStop;
};
