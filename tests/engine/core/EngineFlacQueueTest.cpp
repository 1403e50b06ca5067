// The engine over real FLAC files made with the flac tool: gapless joins across split files and
// the WAV export against the tool's own decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "engine/core/OvAudioEngine.h"
#include "platform/RunLoop.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Interleaved stereo, a different sine per channel plus noise from a generator with a fixed seed,
// so each call with the same length returns the same samples and a failure can be repeated.
std::vector<int16_t> makeSignal(size_t frames) {
  std::vector<int16_t> s(frames * 2);
  uint32_t state = 12345;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      // Unsigned arithmetic wraps modulo 2^32, so the overflow here is well defined and part of
      // the generator.
      state = state * 1664525u + 1013904223u;
      const double tone = 12000.0 * std::sin(double(i) * (c ? 0.031 : 0.017));
      // The top 12 bits of the state, 0 to 4095, become noise of -2048 to 2047. With the tone's
      // 12000 the sum stays within 14048 either way, so the clamp is only a guard for larger
      // amplitudes.
      s[i * 2 + c] = int16_t(std::clamp(tone + double(int32_t(state >> 20) - 2048), -32768.0, 32767.0));
    }
  }
  return s;
}

// Writes the samples as headerless PCM and has the flac tool encode that file. The folder must
// exist, and `samples` must hold `frames` interleaved pairs. A failing tool is recorded as a test
// failure, but the path is still returned.
fs::path encode(const fs::path& folder, const std::string& name, const int16_t* samples, size_t frames) {
  const fs::path raw = folder / (name + ".raw");
  const fs::path flac = folder / (name + ".flac");
  {
    // The inner scope closes the stream, so the raw file is complete on disk before the tool reads
    // it.
    std::ofstream out(raw, std::ios::binary);
    // Four bytes a frame: two channels of 16 bits, in the host's byte order, which has to match
    // the little-endian layout named in the command.
    out.write(reinterpret_cast<const char*>(samples), std::streamsize(frames * 4));
  }
  // Raw input describes nothing itself, so layout, width, channels and rate are all spelled out;
  // they must stay in step with makeSignal.
  const std::string cmd = "flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                          "--sample-rate=44100 -o '" + flac.string() + "' '" + raw.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return flac;
}

// Gathers rendered blocks as two planar channels. Blocks may arrive while the test thread polls
// size(), so both take the mutex; it is not recursive, so size() must not be called with it held.
struct Collector {
  std::mutex mutex;
  std::vector<float> left, right;
  static void block(void* self, uint32_t frames, OvAudioBufferList* list) {
    auto* c = static_cast<Collector*>(self);
    std::lock_guard lock(c->mutex);
    auto* l = static_cast<float*>(list->mBuffers[0].mData);
    auto* r = static_cast<float*>(list->mBuffers[1].mData);
    c->left.insert(c->left.end(), l, l + frames);
    c->right.insert(c->right.end(), r, r + frames);
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return left.size();
  }
};

// An engine rendering off the clock, as fast as it can, at 44.1 kHz into the collector.
void renderOfflineAt44k(OvAudioEngine& engine, Collector& collector) {
  engine.setOfflineRenderEnabled(true);
  engine.setOfflineRenderPacing(false);
  // The files' own rate is the one listed, so nothing needs resampling and the tests can demand
  // exact equality.
  const OvRateList rates = {OvRateListEntryMake(44100, 16)};
  engine.setSupportedSamplingRates(rates.data(), 1);
  engine.setOfflineRenderCallbacks(nullptr, nullptr, &Collector::block, &collector);
}

TEST(EngineFlacQueue, SplitFlacFilesRenderExactlyTheUnsplitSignal) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac tool missing";
  const size_t total = 44100 * 4 + 4321;
  const std::vector<int16_t> signal = makeSignal(total);
  // Neighbouring entries bound one part: 66667, 1, 63333 and 50720 frames. The part of a single
  // frame makes two joins fall next to each other.
  const size_t cuts[] = {0, 66667, 66668, 130001, total};
  const fs::path folder = testsupport::makeTempDir("split");
  std::vector<platform::Url> urls;
  for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
    // Cuts count frames, the signal counts samples, hence the factor of 2 on the offset.
    urls.push_back(platform::Url::fileUrl(
        encode(folder, "part" + std::to_string(i), signal.data() + cuts[i] * 2, cuts[i + 1] - cuts[i])));
  }

  OvAudioEngine engine;
  Collector collector;
  renderOfflineAt44k(engine, collector);
  struct Queue {
    OvAudioEngine* engine;
    std::vector<platform::Url>* urls;
    size_t index = 0;
  } queue{&engine, &urls};
  engine.setFinishPlayingCallback(
      [](void* q) {
        // Each end moves the index on first, then plays that part and names the one after it. With
        // four parts, index 3 names no successor and index 4 returns without touching the engine.
        auto* x = static_cast<Queue*>(q);
        if (++x->index >= x->urls->size()) return;
        x->engine->setDataSource(&(*x->urls)[x->index]);
        x->engine->play(false);
        if (x->index + 1 < x->urls->size()) x->engine->setNextDataSource(&(*x->urls)[x->index + 1]);
      },
      &queue);
  engine.setDataSource(&urls[0]);
  engine.setNextDataSource(&urls[1]);
  engine.play(false);
  // Waits for 4096 frames more than the signal, so that the silence after the last part can be
  // checked too.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return collector.size() >= total + 4096; }, 60000ms));
  // The comparisons below read the vectors without the mutex, so rendering has to be over before
  // them.
  engine.closeDataSource();

  // `first` equal to `total` means that no difference has been found.
  size_t differing = 0, first = total;
  for (size_t i = 0; i < total; ++i) {
    // A 16-bit value divided by a power of two is exact in a float (16384 gives 0.5), so plain
    // inequality is the right test and no tolerance is needed.
    const bool diff = collector.left[i] != float(signal[i * 2]) / 32768.0f ||
                      collector.right[i] != float(signal[i * 2 + 1]) / 32768.0f;
    differing += diff;
    if (diff && first == total) first = i;
  }
  EXPECT_EQ(differing, 0u) << "first difference at frame " << first << " value " << (first < total ? collector.left[first] : 0.0f);
  for (size_t i = total; i < total + 4096; ++i) ASSERT_EQ(collector.left[i], 0.0f) << "extra sample at " << i;
}

TEST(EngineFlacQueue, WriteToFileEqualsTheFlacToolsDecoding) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac tool missing";
  const size_t total = 44100 + 999;
  const std::vector<int16_t> signal = makeSignal(total);
  const fs::path folder = testsupport::makeTempDir("wav");
  const fs::path flac = encode(folder, "song", signal.data(), total);
  const fs::path reference = folder / "reference.wav";
  ASSERT_EQ(std::system(("flac -s -d -f -o '" + reference.string() + "' '" + flac.string() + "'").c_str()), 0);

  OvAudioEngine engine;
  engine.setOfflineRenderEnabled(true);
  const platform::Url url = platform::Url::fileUrl(flac);
  engine.setDataSource(&url);
  const fs::path written = folder / "written.wav";
  EXPECT_EQ(engine.writeToFile(written.string()), 1);
  auto bytes = [](const fs::path& p) { return testsupport::readChars(p); };
  const std::vector<char> ours = bytes(written), theirs = bytes(reference);
  // A 44-byte header and 4 bytes a frame: 45099 frames make 180440 bytes.
  ASSERT_EQ(ours.size(), 44 + total * 4);
  // Without this, a short reference file would put the start of the comparison below before its
  // beginning.
  ASSERT_GE(theirs.size(), total * 4);
  // Sample data, compared from the end of each file (the tool's header may carry extra chunks).
  EXPECT_TRUE(std::equal(ours.end() - total * 4, ours.end(), theirs.end() - total * 4));
  EXPECT_EQ(engine.getSeekPosition(), 0u);
}

// A stop rewinds the source without decoding ahead of anyone: the export that follows and the
// next play still read it whole from its start.
TEST(EngineFlacQueue, AfterAStopTheSourceExportsAndPlaysAgainFromItsStart) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac tool missing";
  const size_t total = 44100 * 3 + 777;
  const std::vector<int16_t> signal = makeSignal(total);
  const fs::path folder = testsupport::makeTempDir("stopped");
  const fs::path flac = encode(folder, "song", signal.data(), total);

  OvAudioEngine engine;
  Collector collector;
  renderOfflineAt44k(engine, collector);
  const platform::Url url = platform::Url::fileUrl(flac);
  engine.setDataSource(&url);
  engine.play(false);
  // At least a second has been rendered by then, so the stop has a real distance to rewind.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return collector.size() >= 44100; }, 60000ms));
  engine.stop(false);
  EXPECT_EQ(engine.getSeekPosition(), 0u);

  const fs::path written = folder / "written.wav";
  EXPECT_EQ(engine.writeToFile(written.string()), 1);
  const std::vector<char> bytes = testsupport::readChars(written);
  ASSERT_EQ(bytes.size(), 44 + total * 4);
  EXPECT_EQ(std::memcmp(bytes.data() + 44, signal.data(), total * 4), 0);

  {
    // The first playback's frames must go: otherwise they would count towards the wait below and
    // shift the second playback away from frame 0 of the signal.
    std::lock_guard lock(collector.mutex);
    collector.left.clear();
    collector.right.clear();
  }
  engine.play(false);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return collector.size() >= total; }, 60000ms));
  engine.closeDataSource();
  size_t differing = 0;
  for (size_t i = 0; i < total; ++i)
    differing += collector.left[i] != float(signal[i * 2]) / 32768.0f ||
                 collector.right[i] != float(signal[i * 2 + 1]) / 32768.0f;
  EXPECT_EQ(differing, 0u);
}

}  // namespace
