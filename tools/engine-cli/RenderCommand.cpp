#include "RenderCommand.h"

#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <FLAC/metadata.h>

#include "CliInput.h"
#include "engine/core/OvWaveFile.h"
#include "engine/player/OvAudioPlayer.h"
#include "engine/graph/OvBandParameter.h"
#include "engine/graph/OvEqualizerSettings.h"
#include "engine/graph/OvSpatialMixer.h"
#include "engine/graph/OvSurroundSettings.h"
#include "engine/convert/IOvDSDAudioConverter.h"
#include "engine/convert/OvLocalConverterFactory.h"
#include "engine/output/OfflineRenderPump.h"
#include "engine/graph/OvParametricEqualizer.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

namespace {


struct RenderFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole finite number, or a RenderFailure naming the option.
double parseNumber(const std::string& text, const std::string& option) {
  char* end = nullptr;
  errno = 0;
  const double value = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
  if (text.empty() || !end || *end || errno == ERANGE || !std::isfinite(value)) {
    throw RenderFailure("bad " + option + " value: \"" + text + "\"");
  }
  return value;
}

double parseInRange(const std::string& text, const std::string& option, double low, double high) {
  const double value = parseNumber(text, option);
  if (value < low || value > high) {
    std::ostringstream message;
    message << option << " takes " << low << " ... " << high << ", not " << text;
    throw RenderFailure(message.str());
  }
  return value;
}

// 0 or 1.
uint32_t parseChoice(const std::string& text, const std::string& option) {
  if (text != "0" && text != "1") throw RenderFailure(option + " takes 0 or 1, not \"" + text + "\"");
  return text == "1" ? 1 : 0;
}

uint32_t parseCount(const std::string& text, const std::string& option) {
  const double value = parseInRange(text, option, 1, 0xFFFFFFFFu);
  if (value != std::floor(value)) throw RenderFailure("bad " + option + " value: \"" + text + "\"");
  return uint32_t(value);
}

std::vector<uint32_t> parseRates(const std::string& text) {
  std::vector<uint32_t> rates;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    rates.push_back(parseCount(item, "--rate-list"));
  }
  return rates;
}

// --eq F:GAIN:BW[,F:GAIN:BW...]: frequency in Hz, gain in dB, bandwidth in octaves.
std::vector<std::shared_ptr<OvBandParameter>> parseBands(const std::string& text) {
  std::vector<std::shared_ptr<OvBandParameter>> bands;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    std::stringstream fields(item);
    std::string f, g, bw, extra;
    if (!std::getline(fields, f, ':') || !std::getline(fields, g, ':') || !std::getline(fields, bw, ':') ||
        std::getline(fields, extra, ':')) {
      throw RenderFailure("--eq takes F:GAIN:BW[,F:GAIN:BW...], not \"" + item + "\"");
    }
    const double frequency = parseInRange(f, "--eq frequency", OvParametricEqualizer::kMinFrequencyHz, 1e6);
    const double gain = parseInRange(g, "--eq gain", OvParametricEqualizer::kMinGainDb, OvParametricEqualizer::kMaxGainDb);
    const double octaves = parseInRange(bw, "--eq bandwidth", OvParametricEqualizer::kMinBandwidthOctaves,
                                        OvParametricEqualizer::kMaxBandwidthOctaves);
    bands.push_back(std::make_shared<OvBandParameter>(float(frequency), float(gain), float(octaves)));
  }
  if (bands.empty()) throw RenderFailure("--eq needs at least one band F:GAIN:BW");
  if (bands.size() > OvParametricEqualizer::kMaxBands) {
    throw RenderFailure("--eq takes at most " + std::to_string(OvParametricEqualizer::kMaxBands) + " bands");
  }
  return bands;
}

// A room type by its number or by its name, case and separators ignored ("large-hall", "Large Hall").
uint32_t parseRoom(const std::string& text) {
  auto squash = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (std::isalnum(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
  };
  std::string names;
  for (uint32_t type = 0; type < OvSpatialMixer::kRoomTypeCount; ++type) {
    const auto* preset = OvSpatialMixer::roomPreset(type);
    if (text == std::to_string(type) || squash(text) == squash(preset->name)) return type;
    names += (type ? ", " : "") + std::to_string(type) + " " + preset->name;
  }
  throw RenderFailure("unknown --surround room \"" + text + "\" (rooms: " + names + ")");
}


// What an input promises: its length in frames (0: unknown or not exact), rate and channels. Only
// FLAC states its length exactly (STREAMINFO); other containers' lengths are estimates.
struct SourceInfo {
  uint64_t frames = 0;
  uint32_t rateHz = 0;
  uint32_t channels = 0;
};

SourceInfo inspect(const platform::Url& url, const std::string& name) {
  std::string extension = url.pathExtension();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (url.isFileUrl() && extension == "flac") {
    // STREAMINFO alone: opening a converter would start decoding the file a first time.
    FLAC__StreamMetadata streamInfo;
    if (!FLAC__metadata_get_streaminfo(url.filePath().c_str(), &streamInfo)) throw RenderFailure("cannot open " + name);
    const auto& info = streamInfo.data.stream_info;
    if (info.sample_rate == 0 || info.channels == 0) throw RenderFailure("no rate or channels in " + name);
    return {info.total_samples, info.sample_rate, info.channels};
  }
  auto converter = OvLocalConverterFactory::create(url);
  if (!converter) throw RenderFailure("cannot open " + name);
  tagOvAudioFormat format{};
  converter->getInputFormat(&format);
  const bool exact = converter->getAudioFileFormatType() == OvAudioFormatTypeFLAC;
  SourceInfo info{exact ? converter->getTotalFrames() : 0, format.sampleRate, format.channels};
  // DSD renders as PCM at the converter's PCM rate.
  if (auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(converter.get())) info.rateHz = dsd->getPCMRate();
  converter->close();
  if (info.rateHz == 0 || info.channels == 0) throw RenderFailure("no rate or channels in " + name);
  return info;
}

// Frames the queue renders at the output rate: each run of sources of one rate and channel count
// plays through one graph (one resampler), and every graph renders its input's length exactly.
// Unknown when a source does not tell its length.
std::optional<uint64_t> expectedFrames(const std::vector<SourceInfo>& sources, uint32_t outputRateHz) {
  uint64_t total = 0;
  for (size_t i = 0; i < sources.size();) {
    uint64_t runFrames = 0;
    size_t j = i;
    for (; j < sources.size() && sources[j].rateHz == sources[i].rateHz && sources[j].channels == sources[i].channels;
         ++j) {
      if (sources[j].frames == 0) return std::nullopt;
      runFrames += sources[j].frames;
    }
    total += uint64_t(std::llround(double(runFrames) * outputRateHz / sources[i].rateHz));
    i = j;
  }
  return total;
}

// Writes each offline block on the pump thread (the file's writes pace the pump: nothing waits in
// between); tells the main thread whenever the pump stopped, which it may have done for good. The
// main thread reads the counts once the pump has been joined.
struct FileWriter : OvAudioPlayerOfflineRenderDelegate {
  void audioPlayerPreparedOfflineDataFrames(OvAudioPlayer&, uint32_t frames, OvAudioBufferList* list) override {
    if (failed || !list || list->mNumberBuffers == 0) return;
    const float* channels[2] = {static_cast<const float*>(list->mBuffers[0].mData),
                                static_cast<const float*>(list->mBuffers[list->mNumberBuffers > 1].mData)};
    if (wave) {
      failed = !wave->write(channels, 2, frames);
    } else {
      interleaved.resize(size_t(frames) * 2);
      for (uint32_t i = 0; i < frames; ++i) {
        interleaved[i * 2] = channels[0][i];
        interleaved[i * 2 + 1] = channels[1][i];
      }
      raw->write(reinterpret_cast<const char*>(interleaved.data()), std::streamsize(interleaved.size() * 4));
      failed = !*raw;
    }
    if (!failed) written += frames;
  }
  void audioPlayerDidStart(OvAudioPlayer&) override {}
  void audioPlayerDidStop(OvAudioPlayer&) override {
    platform::MainQueue::async([this] {
      // Stopped short of an end with no new graph taking over: it failed, the render is over.
      if (pump && !pump->isRunning() && !pump->reachedEnd()) platform::RunLoop::main().stop();
    });
  }
  OfflineRenderPump* pump = nullptr;
  OvWaveFile* wave = nullptr;  // or
  std::ofstream* raw = nullptr;
  std::vector<float> interleaved;
  uint64_t written = 0;
  bool failed = false;
};

// Names the following input as next each time a source becomes current, as the play controller does.
struct QueueDelegate : OvAudioPlayerDelegate {
  std::vector<platform::Url>* urls = nullptr;
  size_t current = 0;
  void audioPlayerDidChangedMusicURL(OvAudioPlayer& player, const platform::Url& url) override {
    for (size_t i = current; i < urls->size(); ++i) {
      if ((*urls)[i] == url) {
        current = i;
        break;
      }
    }
    if (current + 1 < urls->size()) {
      player.setNextDataSource(&(*urls)[current + 1]);
    } else {
      player.setNextDataSource(nullptr);
    }
  }
  void audioPlayerDidFinishPlaying(OvAudioPlayer&) override { platform::RunLoop::main().stop(); }
  void audioPlayerDecodeErrorDidOccur(OvAudioPlayer&, const platform::Error& error) override {
    if (decodeError.empty()) decodeError = error.description.empty() ? "cannot decode an input" : error.description;
  }
  std::string decodeError;  // the first one
  void audioPlayerDidUpdateAnalyzeData(OvAudioPlayer&, const std::vector<float>&,
                                       const std::vector<float>& output) override {
    if (output.empty()) return;
    lastOutputSpectrum = output;
    ++spectrumReports;
  }
  std::vector<float> lastOutputSpectrum;
  uint64_t spectrumReports = 0;
};

// One line per bin of the output analyser: index, centre frequency (Hz), level (20·ln√m).
void printSpectrum(const std::vector<float>& bins, uint32_t rateHz) {
  const uint32_t fftSize = uint32_t((bins.size() - 1) * 2);
  std::printf("# output analyser: %zu bins, FFT size %u, %u Hz\n", bins.size(), fftSize, rateHz);
  for (size_t k = 0; k < bins.size(); ++k) {
    std::printf("%zu %.3f %.6g\n", k, double(k) * rateHz / fftSize, double(bins[k]));
  }
}

}  // namespace

int runRenderCommand(int argc, char** argv) {
  try {
    bool offline = false, fade = false;
    std::vector<uint32_t> rateList;
    uint32_t maxRate = OvAudioEngine::kDefaultMaxOutputRateHz;
    int upsampling = 0;
    float volume = 1.0f;
    std::vector<std::shared_ptr<OvBandParameter>> bands;
    float eqGainDb = 0.0f, balance = 0.0f;
    bool eqGainGiven = false, balanceGiven = false;
    int room = -1;
    float reverbBlend = 0.0f;
    bool blendGiven = false, spectrum = false, silent = false;
    int dsdMode = 0, dsdQuality = 0;
    std::string output;
    std::vector<std::string> inputs;
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw RenderFailure("missing value after " + a);
        return argv[++i];
      };
      if (a == "--offline") offline = true;
      else if (a == "--rate-list") rateList = parseRates(value());
      else if (a == "--max-rate") maxRate = parseCount(value(), a);
      else if (a == "--upsampling") {
        const double mode = parseInRange(value(), a, 0, 2);
        if (mode != std::floor(mode)) throw RenderFailure("--upsampling takes 0, 1 or 2");
        upsampling = int(mode);
      }
      else if (a == "--volume") volume = float(parseInRange(value(), a, 0, 1));
      else if (a == "--eq") bands = parseBands(value());
      else if (a == "--eq-gain") eqGainDb = float(parseInRange(value(), a, OvParametricEqualizer::kMinGainDb,
                                                               OvParametricEqualizer::kMaxGainDb)), eqGainGiven = true;
      else if (a == "--balance") balance = float(parseInRange(value(), a, -1, 1)), balanceGiven = true;
      else if (a == "--surround") room = int(parseRoom(value()));
      else if (a == "--reverb-blend") reverbBlend = float(parseInRange(value(), a, 0, 100)), blendGiven = true;
      else if (a == "--spectrum") spectrum = true;
      else if (a == "--silent") silent = true;
      else if (a == "--fade") fade = true;
      else if (a == "--dsd-mode") dsdMode = int(parseChoice(value(), a));
      else if (a == "--dsd-quality") dsdQuality = int(parseChoice(value(), a));
      else if (a == "-o") output = value();
      else if (!a.empty() && a[0] == '-') throw RenderFailure("unknown option " + a);
      else inputs.push_back(a);
    }
    if (!offline) throw RenderFailure("only --offline rendering is available");
    if (inputs.empty() || output.empty()) throw RenderFailure("render needs INPUT... and -o OUT");
    // The balance and the global gain belong to the equaliser settings: the graph applies them only
    // with the equaliser's bands and centres the balance when the equaliser is off.
    if ((eqGainGiven || balanceGiven) && bands.empty()) throw RenderFailure("--eq-gain and --balance need --eq");
    if (blendGiven && room < 0) throw RenderFailure("--reverb-blend needs --surround");
    const bool wav = output.size() >= 4 && output.compare(output.size() - 4, 4, ".wav") == 0;
    const bool raw = output.size() >= 4 && output.compare(output.size() - 4, 4, ".f32") == 0;
    if (!wav && !raw) throw RenderFailure("the output must end in .wav or .f32");

    std::vector<platform::Url> urls;
    std::vector<SourceInfo> sources;
    for (const auto& input : inputs) urls.push_back(cliInputUrl(input));
    for (size_t i = 0; i < inputs.size(); ++i) sources.push_back(inspect(urls[i], inputs[i]));
    if (rateList.empty()) rateList.push_back(sources.front().rateHz);

    OvAudioPlayer player([rateList] { return rateList; });
    FileWriter writer;
    QueueDelegate delegate;
    delegate.urls = &urls;
    player.setDelegate(&delegate);
    player.setOfflineRenderDelegate(&writer);
    player.setOfflineRenderEnabled(true);
    player.engine()->setOfflineRenderPacing(false);  // the writes pace the pump
    player.engine()->setOfflineRenderStopsAtEnd(true);
    // The analyser reports on the player's clock (every 150 ms): paced in real time, the last report
    // describes the last block rendered.
    player.setAnalyze(spectrum);
    if (spectrum) player.engine()->setOfflineRenderPacing(true);
    if (!bands.empty()) {
      auto settings = std::make_shared<OvEqualizerSettings>();
      settings->setGain(eqGainDb);
      settings->setBalance(balance);
      settings->setBandData(bands);
      player.setEqualizerSettings(settings);
      player.setEqualizerEnabled(true);
    }
    if (room >= 0) {
      auto settings = std::make_shared<OvSurroundSettings>();
      settings->setName(std::string("engine-cli"));
      settings->setGain(0.0f);
      settings->setPlaybackRate(1.0f);
      settings->setReverbBlend(reverbBlend);
      settings->setReverbRoomType(uint32_t(room));
      player.setSurroundSettings(settings);
      player.setSurroundEnabled(true);
    }
    player.setUpSamplingMode(OvUpSamplingMode(upsampling));
    player.setMaxSamplingrate(maxRate);
    player.setSilentMode(silent);
    player.setMasterVolume(volume);
    player.setFade(fade);
    player.setDSDMode(OvDSDMode(dsdMode));
    player.setDSDQualityMode(OvDSDQualityMode(dsdQuality));
    if (!player.setDataSource(urls.front())) throw RenderFailure("cannot open " + inputs.front());
    if (player.engine()->mixer().isDirect())
      throw RenderFailure("DoP output goes to a device (play); render writes PCM: leave the DoP rate off --rate-list");
    // One file has one rate: the rate chosen for the first input is forced on every other one.
    const uint32_t outputRate = player.engine()->outputSampleRate();
    player.setOverrideFormatWithSamplingRate(outputRate);
    if (urls.size() > 1) player.setNextDataSource(&urls[1]);
    const std::optional<uint64_t> expected = expectedFrames(sources, outputRate);

    OvWaveFile wave;
    std::ofstream rawOut;
    if (wav ? !wave.openFloat(output, outputRate, 2)
            : (rawOut.open(output, std::ios::binary | std::ios::trunc), !rawOut)) {
      throw RenderFailure("cannot write " + output);
    }
    if (wav) writer.wave = &wave;
    else writer.raw = &rawOut;
    writer.pump = &player.engine()->mixer().offlinePump();
    if (!player.play()) throw RenderFailure("cannot start playback");
    // The render ends when the player reports the end of the queue (its reports of the sources come
    // first), or when the pump stopped short of an end and no new graph took over (it failed): each
    // stops the run loop from a task, so the main thread sleeps until then instead of polling.
    platform::MainQueue::asyncAfter(std::chrono::hours(24), [] { platform::RunLoop::main().stop(); });
    platform::RunLoop::main().run();
    const std::vector<float> lastSpectrum = delegate.lastOutputSpectrum;
    player.stop();  // joins the pump: every rendered block is written
    const uint64_t written = writer.written;
    const bool closed = wav ? wave.finish() : (rawOut.close(), bool(rawOut));
    if (writer.failed || !closed) throw RenderFailure("writing " + output + " failed");
    if (!delegate.decodeError.empty()) throw RenderFailure(delegate.decodeError);
    if (expected && written < *expected) {
      throw RenderFailure("the output is short: " + std::to_string(written) + " of " + std::to_string(*expected) +
                          " frames (an input ended early)");
    }
    std::fprintf(stderr, "rendered %llu frames at %u Hz\n", (unsigned long long)written, outputRate);
    if (spectrum) {
      if (lastSpectrum.empty()) throw RenderFailure("the analyser made no report (input too short?)");
      printSpectrum(lastSpectrum, outputRate);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine-cli render: %s\n", e.what());
    return 1;
  }
}
