/*
 * Makes audio files with the ffmpeg tool, decodes them both with that tool and with a converter,
 * and compares the two results. Files live in a folder that belongs to the process and is created
 * on first use; a mutex guards it and the record of what has been made. A test usually makes a
 * fixture, opens a converter on it, drains it into interleaved floats and looks for the first
 * float that differs from the reference.
 */
#include "engine/SystemAudioTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "engine/pcm/OvAudioBufferList.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace systemaudio {
namespace {

// One folder of fixtures per test process, removed when the process ends.
struct FixtureFolder {
  // The process id keeps test processes that run at the same time from sharing, and at exit
  // deleting, one another's folder.
  fs::path path = fs::temp_directory_path() / ("orvalo-sysaudio-" + std::to_string(::getpid()));
  std::mutex mutex;
  // Names whose file was made. A failed attempt leaves its entry false, so the next request tries
  // again.
  std::map<std::string, bool> made;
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

bool haveFfmpeg() { return testsupport::haveProgram("ffmpeg"); }

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // An exit status exists only if the shell ended normally; -1 stands for the rest, such as an end
  // by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path fixture(const std::string& name, const std::string& inputArgs, const std::string& outputArgs) {
  FixtureFolder& f = folder();
  // Held while ffmpeg runs, so that a second thread asking for the same name waits for the
  // finished file. The name alone is the key: other arguments under a used name get the first file
  // back.
  std::lock_guard lock(f.mutex);
  const fs::path path = f.path / name;
  if (f.made[name]) return path;
  fs::create_directories(f.path);
  // A generated signal makes the same file every time, so it is made once for every process; a
  // file given as input may differ from run to run.
  const bool generated = inputArgs.find("-f lavfi") != std::string::npos;
  const std::string command = "ffmpeg -nostdin -v error -y " + inputArgs + " " + outputArgs + " ";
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

std::string signalInput(double seconds, uint32_t rate, uint32_t channels) {
  std::ostringstream s;
  // Ten significant digits instead of the stream's default six: a computed length such as 12288 /
  // 44100 s is written as 0.2786394558, not 0.278639.
  s.precision(10);
  s << "-f lavfi -i \"aevalsrc=exprs='0.6*sin(2*PI*997*t)+0.05*(random(0)-0.5)";
  if (channels > 1) s << "|0.5*sin(2*PI*1499*t+1)+0.05*(random(1)-0.5)";
  for (uint32_t c = 2; c < channels; ++c) s << "|0.3*sin(2*PI*" << (200 + 101 * c) << "*t)";
  s << "':s=" << rate << ":d=" << seconds << "\"";
  return s.str();
}

std::vector<float> reference(const fs::path& file) {
  // The decode is kept beside the file and reused as long as it exists, so a file must have its
  // final content before its first reference.
  const fs::path raw = file.string() + ".ref.f32";
  if (!fs::exists(raw)) {
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + file.string() + "' -f f32le -c:a pcm_f32le '" +
                                raw.string() + "'";
    if (run(command) != 0) {
      ADD_FAILURE() << "reference failed: " << command;
      return {};
    }
  }
  return testsupport::readFloats(raw);
}

bool openConverter(OvAppleAudioConverter& converter, const fs::path& file, int* openResult) {
  const int result = converter.open(platform::Url::fileUrl(file.string()));
  if (openResult) *openResult = result;
  if (result != 0) return false;
  // The output format repeats the file's own rate and channel count, and is set before the start.
  // A refusal here returns false although *openResult is 0.
  tagOvAudioFormat format;
  converter.getInputFormat(&format);
  OvStreamDescription description;
  OvMakeFloatPlanarDescription(&description, format.sampleRate, format.channels);
  converter.setLooping(false);
  if (!converter.setOutputFormat(description)) return false;
  converter.start();
  return true;
}

Decoded readFrames(IOvAudioConverter& converter, uint64_t maxFrames, uint32_t blockFrames,
                   std::chrono::milliseconds stallLimit) {
  Decoded d;
  tagOvAudioFormat format;
  converter.getInputFormat(&format);
  d.channels = format.channels;
  std::vector<std::vector<float>> planes(d.channels, std::vector<float>(blockFrames));
  auto list = OvAllocateAudioBufferList(d.channels);
  uint64_t done = 0;
  while (done < maxFrames) {
    uint32_t ask = uint32_t(std::min<uint64_t>(blockFrames, maxFrames - done));
    if (!converter.waitUntilReadable(ask, stallLimit)) {
      d.stalled = true;
      break;
    }
    // The wait can bring the count down to 0. One frame is asked for then, since the end is learnt
    // from a read.
    if (ask == 0) ask = 1;
    // Set again for each read, because a read changes the byte sizes.
    for (uint32_t c = 0; c < d.channels; ++c) {
      list->mBuffers[c].mNumberChannels = 1;
      list->mBuffers[c].mData = planes[c].data();
      list->mBuffers[c].mDataByteSize = blockFrames * 4;
    }
    uint32_t endOfFile = 0;
    const uint32_t got = converter.read(list.get(), ask, &endOfFile);
    // Interleaved through plain pointers: per-sample push_back costs most of a decoding test's
    // time in the unoptimised test build.
    const size_t had = d.samples.size();
    d.samples.resize(had + size_t(got) * d.channels);
    float* out = d.samples.data() + had;
    for (uint32_t c = 0; c < d.channels; ++c) {
      const float* plane = planes[c].data();
      for (uint32_t i = 0; i < got; ++i) out[size_t(i) * d.channels + c] = plane[i];
    }
    done += got;
    if (endOfFile) {
      d.reachedEnd = true;
      break;
    }
    if (got == 0) {
      d.stalled = true;  // readable said so, yet nothing came
      break;
    }
  }
  d.failed = converter.hasFailed();
  return d;
}

size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b, size_t bOffset) {
  const size_t n = bOffset < b.size() ? std::min(a.size(), b.size() - bOffset) : 0;
  if (n == 0) return 0;
  const float* x = a.data();
  const float* y = b.data() + bOffset;
  // Bit for bit, a block at a time, then sample by sample within the first block that differs: a
  // call per sample was a fifth of the stream tests' time unoptimised.
  constexpr size_t kBlock = 4096;
  for (size_t i = 0; i < n; i += kBlock) {
    const size_t length = std::min(kBlock, n - i);
    // The whole block is known to differ here, so the stepping below needs no bound. For a first
    // difference at 5000, block 0 is skipped and i walks from 4096 to 5000.
    if (std::memcmp(x + i, y + i, length * sizeof(float)) == 0) continue;
    while (std::memcmp(x + i, y + i, sizeof(float)) == 0) ++i;
    return i;
  }
  return n;
}

uint64_t probedFrames(const fs::path& file) {
  // duration_ts counts ticks of the stream's time base, which are samples only where that base is
  // one over the sample rate. Output without a number gives 0.
  const std::string out = testsupport::capture(
      "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 '" + file.string() + "'");
  return std::strtoull(out.c_str(), nullptr, 10);
}

}  // namespace systemaudio
