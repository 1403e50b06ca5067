/*
 * Plays a list of inputs in order through the audio engine and reports the output in use. Options
 * and inputs are checked first, then a named device is probed, and only then is the player built.
 * The player holds the current source and the next one; its delegate supplies the following input
 * whenever a source becomes current and stops the main run loop at the end of the queue. An
 * interrupt ends the same loop early. Failures are thrown as exceptions and become one line on
 * standard error with status 1.
 */
#include "PlayCommand.h"
#include "CliInput.h"
#include "StopOnInterrupt.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/OvAlsaDeviceOutput.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "engine/core/OvAudioEngine.h"
#include "engine/player/OvAudioPlayer.h"
#include "engine/output/OvNullDeviceOutput.h"
#include "platform/AlsaBackend.h"
#include "platform/RunLoop.h"

namespace {

// Set by the signal thread, which outlives the command.
std::atomic<bool> interrupted{false};

// Carries a message meant for the user. The handler at the end of runPlayCommand puts the
// command's name before it and returns 1.
struct PlayFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the engine's graph plays to now, as one line.
std::string describeOutput(OvAudioPlayer& player) {
  // Shows two rates that can differ: the engine's own output rate, and for an open ALSA device the
  // rate that device runs at. An ALSA output that is not open matches neither branch and ends as
  // "no output open", still with the engine's rate.
  OvAudioEngine& engine = *player.engine();
  const std::string rate = std::to_string(engine.outputSampleRate()) + " Hz";
  IOvAudioOutput* output = engine.mixer().outputUnit();
  if (auto* alsa = dynamic_cast<OvAlsaDeviceOutput*>(output); alsa && alsa->isOpen()) {
    const auto& device = alsa->device();
    return "device " + device.pcmName() + (device.isFallback() ? " (shared fallback)" : "") + ", " +
           std::to_string(device.sampleRate()) + " Hz, " + platform::AudioDevice::formatName(device.format()) + ", " +
           std::to_string(device.channels()) + " channels" + (alsa->isDirect() ? ", direct" : "");
  }
  if (dynamic_cast<OvNullDeviceOutput*>(output)) return "null output (no sound card), " + rate;
  return "no output open, " + rate;
}

// Names the following input as next each time a source becomes current; prints the output
// whenever it changes; ends the run loop at the end of the queue.
struct PlayDelegate : OvAudioPlayerDelegate {
  // Borrowed from runPlayCommand and must be set before the player gets this delegate, since the
  // callbacks use it without a null check.
  std::vector<platform::Url>* urls = nullptr;
  size_t current = 0;
  std::string lastOutput;
  bool finished = false;

  void audioPlayerDidChangedMusicURL(OvAudioPlayer& player, const platform::Url& url) override {
    // The search starts at the current position and never goes back, so an input listed twice is
    // found at its later place: with a, b, a and b playing, the next a matches index 2 and not 0.
    // A URL that is not found leaves the position as it was.
    for (size_t i = current; i < urls->size(); ++i) {
      if ((*urls)[i] == url) {
        current = i;
        break;
      }
    }
    std::printf("playing %s\n", url.string().c_str());
    // Null after the last input tells the player that nothing follows. With three inputs and
    // current at 1, index 2 is named next; at 2 there is no index 3.
    player.setNextDataSource(current + 1 < urls->size() ? &(*urls)[current + 1] : nullptr);
    printOutput(player);
  }
  void audioPlayerDidUpdateOutputSamplingrate(OvAudioPlayer& player, uint32_t) override { printOutput(player); }
  void audioPlayerDidFinishPlaying(OvAudioPlayer&) override {
    finished = true;
    // Lets run() in runPlayCommand return, so the cleanup after it takes place there and not
    // inside this callback.
    platform::RunLoop::main().stop();
  }
  // The queue goes on past a source that failed; the command reports the first failure at the end.
  void audioPlayerDecodeErrorDidOccur(OvAudioPlayer&, const platform::Error& error) override {
    // An empty decodeError means that nothing failed, so an error without a description needs a
    // text of its own to be counted.
    if (decodeError.empty()) decodeError = error.description.empty() ? "cannot decode an input" : error.description;
  }
  std::string decodeError;
  void printOutput(OvAudioPlayer& player) {
    const std::string line = describeOutput(player);
    // Source changes, rate changes and the start of playback all call this, often with the same
    // output, so a repeated line is skipped.
    if (line == lastOutput) return;
    lastOutput = line;
    std::printf("output: %s\n", line.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

int runPlayCommand(int argc, char** argv) {
  try {
    std::string deviceName;
    std::vector<std::string> inputs;
    OvDSDMode dsdMode = OvDSDModePCM;
    OvDSDQualityMode dsdQuality = OvDSDQualityModeNormal;
    // Takes the index by reference and moves it onto the value, so the loop does not read that
    // value as an input. For "--dsd-mode 1" at index 2 it checks argv[3], leaves the index at 3,
    // and the loop goes on at 4. A missing value is caught before argv is read.
    auto choice = [&](int& i, const std::string& option) {
      if (i + 1 >= argc || (std::string(argv[i + 1]) != "0" && std::string(argv[i + 1]) != "1"))
        throw PlayFailure(option + " takes 0 or 1");
      return std::string(argv[++i]) == "1";
    };
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--device") {
        if (i + 1 >= argc || std::string(argv[i + 1]).empty()) throw PlayFailure("--device needs a PCM name");
        deviceName = argv[++i];
      } else if (a == "--dsd-mode") {
        dsdMode = choice(i, a) ? OvDSDModeDoP : OvDSDModePCM;
      } else if (a == "--dsd-quality") {
        dsdQuality = choice(i, a) ? OvDSDQualityModeHigh : OvDSDQualityModeNormal;
      } else if (!a.empty() && a[0] == '-') {
        // Whatever begins with a dash counts as an option, so a file with such a name has to be
        // given with a path, as in ./-name.
        throw PlayFailure("unknown option " + a);
      } else {
        inputs.push_back(a);
      }
    }
    if (inputs.empty()) throw PlayFailure("play needs INPUT...");
    std::vector<platform::Url> urls;
    for (const auto& input : inputs) {
      // Throws on an unusable input, so a bad argument late in the list stops the command before
      // anything is played. The list is complete before pointers into it are taken, as growing it
      // could move its elements.
      urls.push_back(cliInputUrl(input));
    }

    // A named PCM is probed itself; otherwise the device manager answers for the current device.
    OvAudioPlayer::SupportedRatesProvider rates;
    OvAudioPlayer::DeviceRoute route;
    // Without --device both values stay empty and are passed to the player that way.
    if (!deviceName.empty()) {
      const auto probe = platform::AlsaBackend::probePcm(deviceName, kOvDeviceProbeRates);
      if (probe.status == platform::AudioRateProbe::Status::Busy) throw PlayFailure(deviceName + " is in use by another program");
      if (probe.status != platform::AudioRateProbe::Status::Ok) throw PlayFailure("cannot open device " + deviceName);
      // The lambda owns a copy of the list, as the probe result ends with this block.
      rates = [list = probe.rates] { return list; };
      route.pcmName = deviceName;
    }

    stopMainLoopOnInterrupt(&interrupted);

    OvAudioPlayer player(rates, route);
    PlayDelegate delegate;
    delegate.urls = &urls;
    player.setDelegate(&delegate);
    player.setAnalyze(false);  // no spectrum is shown here: the engine computes none
    player.setDSDMode(dsdMode);
    player.setDSDQualityMode(dsdQuality);
    // The message repeats the input as typed and not the URL made from it.
    if (!player.setDataSource(urls.front())) throw PlayFailure("cannot open " + inputs.front());
    // Only the second input is named here; the delegate names the later ones as the queue
    // advances.
    if (urls.size() > 1) player.setNextDataSource(&urls[1]);
    if (!player.play()) throw PlayFailure("cannot start playback");
    delegate.printOutput(player);
    // An interrupt that arrived while the source was being opened is seen through the flag, and
    // the loop is then not entered.
    if (!interrupted) platform::RunLoop::main().run();
    // The delegate is declared after the player and so destroyed before it. Detaching it first
    // also keeps callbacks from stop() and closeDataSource() away from it.
    player.setDelegate(nullptr);
    player.stop();
    player.closeDataSource();
    std::printf(interrupted ? "stopped\n" : "finished\n");
    std::fflush(stdout);
    // Checked only after playback has been shut down, so a failed input does not cut the queue
    // short but still makes the exit status 1.
    if (!delegate.decodeError.empty()) throw PlayFailure(delegate.decodeError);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine-cli play: %s\n", e.what());
    return 1;
  }
}
