// Downloads a firmware update from the firmware server and writes it to the connected earphone
// through the earphone library, telling a progress dialog what happens.
//
// Two ways: a single image, written in one call (the old-type earphone's chip kit, which tells
// the outcome when the earphone is back); or four parts in the order persistent data,
// parameters, firmware, data, each downloaded, handed to the library as a file and polled until
// the library reports it complete (50 polls 3 s apart), then the version number and the start
// command, and up to 10 polls of the result. A download is handed over only when it was a whole
// 200 answer (its own announced length, where it gives one, reached) with the length and SHA-256
// the version file gives, where it gives them; anything else ends the update at once with its
// failure message, as does a library that refuses a step, an earphone that goes away, or a part
// that never completes. A part whose download failed is never handed over, so polling its
// completion 50 times would only hold the dialog at its percentage for two and a half minutes
// before the same failure: the failure is told when it is known. A download is a plain GET of the
// download machinery (DownloadHttpManager, over https where the address is https) into a private
// folder of this update, stopped as soon as it passes the listed length (without one, the largest
// part accepted), so a server that sends without end fills neither memory nor disk.
// Only a checked part is handed to the library, as "tmp.csf.bin" in that folder, replaced for
// every part.
//
// The steps run on a background thread one after the other; every event reaches the handler on
// the main queue. The waits run on the given clock, which tests drive. An update holds itself
// until it ended: leaving the screen that started it does not stop it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "settings/firmware/FirmwareVersionFile.h"

class OvEarphoneLibrary;
class OvWaitClock;
namespace platform {
class HttpWorker;
}

// Part types of the earphone library.
enum FirmwarePartType : int {
  FirmwarePartTypeFirmware = 1,
  FirmwarePartTypeParam = 2,
  FirmwarePartTypeData = 3,
  FirmwarePartTypePersist = 4,
};

// What the progress dialog does; the keys are the string table's.
struct FirmwareUpdateEvent {
  enum Kind { ShowDialog, SetTitle, SetProgress, Finish };
  Kind kind = ShowDialog;
  std::string titleKey;  // ShowDialog, SetTitle; Finish: the result dialog's title
  std::string progress;  // ShowDialog (may be empty), SetProgress
  std::string reason;    // Finish: why a download failed, in words (English), else empty
};

// Why a downloaded part is not handed over; Ok when it may be. TooLong: the server sent (or
// announced) more than the listed length, and the download was stopped there.
enum class FirmwareDownloadCheck { Ok, Failed, BadStatus, WrongLength, WrongDigest, Empty, TooLong };

// The checks on one finished download: the transfer's error (or none), its HTTP status and the
// bytes received, against what the version file says of the part.
FirmwareDownloadCheck checkFirmwareDownload(bool transferFailed, long httpStatus, const std::vector<uint8_t>& bytes,
                                            const FirmwarePartFile& expected);

class FirmwareUpdater : public std::enable_shared_from_this<FirmwareUpdater> {
 public:
  using EventHandler = std::function<void(const FirmwareUpdateEvent& event)>;

  static constexpr const char* kTemporaryFileName = "tmp.csf.bin";
  // The Finish title of every update that failed after its download.
  static constexpr const char* kUpdateFailedKey = "IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_FAILED";
  static constexpr std::chrono::milliseconds kPartDelay{1000};
  static constexpr std::chrono::milliseconds kPollInterval{3000};
  static constexpr int kPartPolls = 50;
  static constexpr std::chrono::milliseconds kStartDelay{1000};
  static constexpr int kResultPolls = 10;

  struct Options {
    std::shared_ptr<OvEarphoneLibrary> library;       // the shared library when null
    OvWaitClock* clock = nullptr;                       // the steady clock when null
    std::shared_ptr<platform::HttpWorker> worker;      // the shared worker when null
    platform::NotificationCenter* center = nullptr;    // the default centre when null
    std::filesystem::path temporaryFolder;             // under Paths::temporary() when empty
  };

  static std::shared_ptr<FirmwareUpdater> create(Options options, EventHandler handler);
  ~FirmwareUpdater();
  FirmwareUpdater(const FirmwareUpdater&) = delete;
  FirmwareUpdater& operator=(const FirmwareUpdater&) = delete;

  // Call on the main thread, once per updater.
  void downloadFirmwareURL(const FirmwarePartFile& firmware);
  void downloadURL(const FirmwarePartFile& firmware, const FirmwarePartFile& param, const FirmwarePartFile& data,
                   const FirmwarePartFile& persist, uint32_t version);

  // Set when a part did not complete in time; cleared when the update starts and when a part
  // completes.
  bool isFailed() const { return isFailed_.load(); }
  bool isFinished() const { return finished_.load(); }
  // The private folder of the part file.
  const std::filesystem::path& temporaryFolder() const { return temporaryFolder_; }

 private:
  struct Part {
    FirmwarePartFile file;
    int type;
    const char* progress;
  };

  FirmwareUpdater(Options options, EventHandler handler);
  void post(FirmwareUpdateEvent event);
  void finish(const char* titleKey, std::string reason = {});
  void runParts(std::vector<Part> parts, uint32_t version);
  // Downloads and checks one part; the bytes when they may be handed over, else why not.
  std::optional<std::vector<uint8_t>> download(const FirmwarePartFile& file, std::string& reason);
  // The part file written anew; its path, none when it could not be written.
  std::optional<std::filesystem::path> writePartFile(const std::vector<uint8_t>& bytes);
  // Waits on the clock; false when the earphone went away meanwhile.
  bool sleepFor(std::chrono::milliseconds duration);
  bool earphoneGone() const { return gone_.load(); }
  void watchEarphone();

  Options options_;
  EventHandler handler_;
  std::filesystem::path temporaryFolder_;
  std::atomic<bool> isFailed_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> gone_{false};
  std::mutex waitMutex_;
  std::condition_variable waitChanged_;
  platform::ObserverToken disconnectObserver_;
};
