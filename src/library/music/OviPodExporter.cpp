/*
 * Copies a local audio file under a time-based name without replacing anything. exportAudioFile()
 * does its checks on the calling thread, where a refusal is simply a false answer, and then queues
 * copyWhole() on a background queue, whose outcome reaches the caller only through the handler.
 * The queued task holds its own copies of the paths and name, so nothing is shared between
 * exports.
 */
#include "library/music/OviPodExporter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>

#include "library/metadata/OvMetaData.h"
#include "platform/DispatchQueue.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// Unknown means that the first 12 bytes could not be read; Other means they were read but match
// neither signature.
enum class Container { Unknown, Mp4, Wave, Other };

// Twelve bytes cover both signatures: "ftyp" at offset 4 for MP4, and "RIFF" at 0 with "WAVE" at
// 8, where the four bytes between hold a size and are not compared.
Container containerOf(const fs::path& file) {
  char head[12] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(head, sizeof head);
  if (in.gcount() < static_cast<std::streamsize>(sizeof head)) return Container::Unknown;
  // The length is given because the header may contain zero bytes and has no terminator.
  const std::string_view bytes(head, sizeof head);
  if (bytes.substr(4, 4) == "ftyp") return Container::Mp4;
  if (bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE") return Container::Wave;
  return Container::Other;
}

// Copies the file whole into `target`'s folder under a temporary name, then renames it to
// `target`, or to the first "name_N.ext" that does not exist; the final path, or nothing.
std::optional<fs::path> copyWhole(const fs::path& source, const fs::path& folder, const std::string& name,
                                  const std::string& extension) {
  std::error_code error;
  // The temporary file sits in the target folder because a hard link cannot cross file systems.
  // The process id keeps two running programs from sharing a partial file.
  const fs::path partial = folder / ("." + name + ".partial-" + std::to_string(::getpid()));
  if (!fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error)) {
    fs::remove(partial, error);
    return std::nullopt;
  }
  // Tries "name.mp3", then "name_1.mp3" up to "name_999.mp3", and gives up after that.
  for (unsigned suffix = 0; suffix < 1000; ++suffix) {
    // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
    // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const fs::path target = folder / (name + (suffix ? "_" + std::to_string(suffix) : "") + "." + extension);
#pragma GCC diagnostic pop
    // link() fails on an existing name, so a file that appeared meanwhile is never replaced.
    if (::link(partial.c_str(), target.c_str()) == 0) {
      // Both names now refer to the same file, so removing the temporary one leaves the export
      // complete.
      fs::remove(partial, error);
      return target;
    }
    // Only a taken name is worth another suffix; a missing permission or a file system without
    // hard links would fail for each of them.
    if (errno != EEXIST) break;
  }
  fs::remove(partial, error);
  return std::nullopt;
}

}  // namespace

std::string OviPodExporter::exportFileName(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char name[32];
  // A 24-hour hour: with a 12-hour one, exports twelve hours apart would take the same name.
  std::strftime(name, sizeof name, "%Y%m%d_%H%M%S", &local);
  char text[40];
  // The remainder is negative for times before 1970, so -250 becomes 750. Padding to three digits,
  // as in "_042", keeps names of equal length.
  std::snprintf(text, sizeof text, "%s_%03lld", name, static_cast<long long>(millis < 0 ? millis + 1000 : millis));
  return text;
}

std::optional<std::string> OviPodExporter::extensionForFile(const fs::path& file) {
  const auto metadata = OvMetaData::initWithContentsOfURL(platform::Url::fileUrl(file), false);
  if (!metadata) return std::nullopt;
  const Container container = containerOf(file);
  // The audio format and the container must agree. MP3 is only refused inside MP4 or WAVE, since
  // its files have no single signature to test for; the other formats need a positive match.
  switch (metadata->audioFormat()) {
    case OvAudioFormatTypeMP3:
      return container == Container::Mp4 || container == Container::Wave ? std::nullopt : std::optional<std::string>("mp3");
    case OvAudioFormatTypeAAC:
    case OvAudioFormatTypeALAC:
      return container == Container::Mp4 ? std::optional<std::string>("m4a") : std::nullopt;
    case OvAudioFormatTypeWAV:
      return container == Container::Wave ? std::optional<std::string>("wav") : std::nullopt;
    default:
      return std::nullopt;
  }
}

bool OviPodExporter::exportAudioFile(const platform::Url& assetURL, std::optional<fs::path> outputFolder,
                                     CompletionHandler completionHandler) {
  if (!assetURL.isValid() || !assetURL.isFileUrl()) return false;
  const fs::path source = assetURL.filePath();
  std::error_code error;
  if (!fs::is_regular_file(source, error)) return false;
  const std::optional<std::string> extension = extensionForFile(source);
  if (!extension) return false;
  fs::path folder;
  // The folder is not created here: if it is missing, the copy fails later and the handler gets
  // nothing.
  if (outputFolder) {
    folder = *outputFolder;
  } else {
    try {
      folder = platform::Paths::documents();
    } catch (const std::exception&) {
      return false;
    }
  }
  // Taken before queueing, so the name tells when the export was asked for, however long the copy
  // waits.
  const std::string name = exportFileName(std::chrono::system_clock::now());
  platform::DispatchQueue::globalAsync([source, folder, name, extension = *extension,
                                        handler = std::move(completionHandler)] {
    std::optional<platform::Url> exported;
    // A failed copy leaves the URL empty, and the handler still runs.
    if (const auto path = copyWhole(source, folder, name, extension)) exported = platform::Url::fileUrl(*path);
    if (handler) handler(exported);
  });
  return true;
}
