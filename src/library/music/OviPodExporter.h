// Copies a song of the device music library into a file of its own, for a renderer that must
// fetch a file the app serves. Nothing in the program installs it: the songs of this desktop's
// device library are files of the Music folder, which the renderers' server serves as they
// are, and no "ipod-library" address reaches the renderer player. Were one to, the export is a
// plain copy of the bytes: the file keeps its
// container, which gives the extension (MP3 "mp3"; AAC or ALAC in MP4 "m4a"; PCM in RIFF/WAVE
// "wav"); a song of any other kind is not exported. The copy is named after the time of the
// export ("yyyyMMdd_HHmmss_SSS"), written under a temporary name and renamed when complete;
// an existing file is never replaced (a later export of the same millisecond gets "_1" ...).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Url.h"

class OviPodExporter {
 public:
  using CompletionHandler = std::function<void(std::optional<platform::Url> exportedFile)>;

  // Starts the copy of the song at `assetURL` (a file URL) into `outputFolder`, or the
  // Documents folder when none is given; YES when it was started. The handler is then called
  // once, on a background thread, with the new file's URL, or nothing when the copy failed. It
  // is never called when the answer is NO (not a readable file, or a kind not in the table).
  static bool exportAudioFile(const platform::Url& assetURL, std::optional<std::filesystem::path> outputFolder,
                              CompletionHandler completionHandler);

  // The extension an export of the file gets; nothing for a kind that is not exported.
  static std::optional<std::string> extensionForFile(const std::filesystem::path& file);
  // The name (without extension) of an export made at `time`, in local time.
  static std::string exportFileName(std::chrono::system_clock::time_point time);
};
