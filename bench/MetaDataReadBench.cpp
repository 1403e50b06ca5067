// Metadata reading speed of the generic reader: files per second that OvMetaData reads (our
// container readers for the tags and, where the container states them, the stream properties;
// no pictures) for M4A (AAC), MP3, WAV and AIFF files, beside TagLib's own reading of the same
// files with its audio properties (what a TagLib-based scanner does), in the same run. Each
// iteration reads every file of a format once after a first pass that warms the page cache;
// each figure is the median of five repetitions, and the program prints files per second and
// our rate over TagLib's at the end.
//
// The corpus (kFiles per format, each a copy of one tagged 3-second file with a 4 KiB cover)
// is made at start-up by the ffmpeg tool in a temporary folder.
#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library/metadata/OvMetaData.h"
#include "platform/Url.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 300;

struct Corpus {
  fs::path folder = fs::temp_directory_path() / ("orvalo-metadata-bench-" + std::to_string(::getpid()));
  std::map<std::string, std::vector<fs::path>> files;

  Corpus() {
    fs::create_directories(folder);
    const std::string tone = "-f lavfi -i \"sine=frequency=997:sample_rate=44100:duration=3\"";
    const std::string cover = "-f lavfi -i \"testsrc=size=64x64:rate=1:duration=1\"";
    const std::string tags =
        " -metadata title='A title' -metadata artist='An artist' -metadata album='An album' -metadata track=3/12";
    make("m4a", tone + " " + cover + " -map 0:a -map 1:v -frames:v 1 -c:a aac -c:v mjpeg -disposition:v attached_pic" + tags);
    make("mp3", tone + " " + cover + " -map 0:a -map 1:v -frames:v 1 -c:a libmp3lame -c:v mjpeg -disposition:v attached_pic" + tags);
    make("wav", tone + " -c:a pcm_s16le" + tags);
    make("aiff", tone + " -c:a pcm_s16be -write_id3v2 1" + tags);
  }
  ~Corpus() {
    std::error_code error;
    fs::remove_all(folder, error);
  }

  void make(const std::string& format, const std::string& args) {
    const fs::path first = folder / ("0." + format);
    const std::string command = "ffmpeg -nostdin -v error -y " + args + " '" + first.string() + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
    std::vector<fs::path>& list = files[format];
    list.push_back(first);
    for (int i = 1; i < kFiles; ++i) {
      const fs::path copy = folder / (std::to_string(i) + "." + format);
      fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
      list.push_back(copy);
    }
  }
};

Corpus& corpus() {
  static Corpus instance;
  return instance;
}

std::map<std::string, double> gRates;

void readOurs(benchmark::State& state, const std::string& format) {
  std::vector<platform::Url> urls;
  for (const fs::path& path : corpus().files[format]) urls.push_back(platform::Url::fileUrl(path));
  for (const platform::Url& url : urls) benchmark::DoNotOptimize(OvMetaData::initWithContentsOfURL(url, false));
  int64_t read = 0;
  for (auto _ : state)
    for (const platform::Url& url : urls) read += OvMetaData::initWithContentsOfURL(url, false) != nullptr;
  if (read != int64_t(state.iterations()) * int64_t(urls.size())) state.SkipWithError("a file did not read");
  state.counters["files/s"] = benchmark::Counter(double(read), benchmark::Counter::kIsRate);
}

void readTagLib(benchmark::State& state, const std::string& format) {
  const std::vector<fs::path>& paths = corpus().files[format];
  int64_t read = 0;
  for (auto _ : state) {
    for (const fs::path& path : paths) {
      TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
      read += !file.isNull() && file.tag() && file.audioProperties() && file.audioProperties()->sampleRate() > 0;
    }
  }
  if (read != int64_t(state.iterations()) * int64_t(paths.size())) state.SkipWithError("a file did not read");
  state.counters["files/s"] = benchmark::Counter(double(read), benchmark::Counter::kIsRate);
}

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const auto it = run.counters.find("files/s");
      if (it != run.counters.end()) gRates[run.run_name.function_name] = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const char* format : {"m4a", "mp3", "wav", "aiff"}) {
    benchmark::RegisterBenchmark((std::string("Ours/") + format).c_str(), readOurs, std::string(format))
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark((std::string("TagLib/") + format).c_str(), readTagLib, std::string(format))
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  corpus();
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfiles per second (%d files per format, no pictures):\n", kFiles);
  for (const char* format : {"m4a", "mp3", "wav", "aiff"}) {
    const double ours = gRates[std::string("Ours/") + format];
    const double taglib = gRates[std::string("TagLib/") + format];
    std::printf("  %-4s ours %8.0f   TagLib %8.0f   ratio %.2f\n", format, ours, taglib, taglib > 0 ? ours / taglib : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
