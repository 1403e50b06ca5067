/*
 * Makes media files for the tests by running ffmpeg and reads their properties back through
 * ffprobe. Files land in one folder per process, guarded by a mutex and remembered by name, and
 * the folder is removed when the process exits normally. The tone and picture helpers supply
 * arguments or go through the same fixture function.
 */
#include "library/metadata/MetaDataTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace metadatatest {
namespace {

struct FixtureFolder {
  fs::path path = fs::temp_directory_path() / ("orvalo-metadata-" + std::to_string(::getpid()));
  std::mutex mutex;
  std::map<std::string, bool> made;
  // The error_code form is used because an exception must not leave a destructor.
  ~FixtureFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

FixtureFolder& folder() {
  static FixtureFolder instance;
  return instance;
}


}  // namespace

bool haveFfmpegTools() { return testsupport::haveProgram("ffmpeg") && testsupport::haveProgram("ffprobe"); }

// Returns the command's exit code, or -1 when it did not exit normally, for example when a signal
// ended it.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path ffmpegFixture(const std::string& name, const std::string& args) {
  FixtureFolder& f = folder();
  // Held while ffmpeg runs, so two threads asking for one name cannot write the same file
  // together.
  std::lock_guard lock(f.mutex);
  const fs::path path = f.path / name;
  // The name alone is the key: calling again with other arguments returns the first file. A failed
  // attempt stays false and is tried again.
  if (f.made[name]) return path;
  fs::create_directories(f.path);
  // A generated signal or picture makes the same file every time, so it is made once for every
  // process; a file given as input may differ from run to run.
  const bool generated = args.find("-f lavfi") != std::string::npos;
  const std::string command = "ffmpeg -nostdin -v error -y " + args + " ";
  std::string log;
  const int status = generated ? testsupport::madeOnce(command + "{out}", path, &log)
                               : run(command + "'" + path.string() + "'");
  if (status != 0) {
    ADD_FAILURE() << "fixture failed: " << command << "\n" << log;
    return {};
  }
  f.made[name] = true;
  return path;
}

std::string toneInput(uint32_t rate, double seconds, uint32_t channels) {
  std::ostringstream s;
  s << "-f lavfi -i \"aevalsrc=exprs='0.5*sin(2*PI*997*t)";
  // Further channels get their own frequency and level, so swapped channels can be told apart; the
  // second one is 1599 Hz.
  for (uint32_t c = 1; c < channels; ++c) s << "|0.4*sin(2*PI*" << (1499 + 100 * c) << "*t)";
  s << "':s=" << rate << ":d=" << seconds << "\"";
  return s.str();
}

fs::path pngPicture(uint32_t width, uint32_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return ffmpegFixture("picture-" + size + ".png",
                       "-f lavfi -i \"testsrc=size=" + size + ":rate=1\" -frames:v 1 -c:v png");
}

nlohmann::json ffprobe(const fs::path& file) {
  const std::string out =
      testsupport::capture("ffprobe -v error -print_format json -show_streams -show_format '" + file.string() + "'");
  return nlohmann::json::parse(out, nullptr, false);
}

nlohmann::json audioStream(const nlohmann::json& probe) {
  if (probe.contains("streams"))
    for (const auto& stream : probe["streams"])
      if (stream.value("codec_type", "") == "audio") return stream;
  // Null when there is no audio stream or the probe output was not valid JSON.
  return nlohmann::json();
}

platform::Url fileURL(const fs::path& path) { return platform::Url::fileUrl(path); }

}  // namespace metadatatest
