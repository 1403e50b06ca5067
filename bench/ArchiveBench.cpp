// The last-played record of 10,000 imported songs: archiving the list (each item's own keyed
// archive inside one archive whose root is their array) and reading it back into items, the
// property-list layer of both alone, and what the record costs a later save of the user
// defaults. The peer is Python's plistlib parsing and writing the same binary property lists
// (the outer archive and every item's archive inside it) in a child in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;
using platform::Array;
using platform::Data;
using platform::PropertyList;
using platform::Value;

namespace {

// BM_UnarchiveList and BM_PlistRead fail their run unless they get exactly this many items back,
// so the generated list and both checks follow this one number.
constexpr size_t kItems = 10000;

// Rows depend on the index alone, so each run archives the same data, and the modulo steps make
// artists, albums and genres repeat as they do in a real library. Song 1234 gets artist 34, album
// 234, genre 14, track 11 and year 2004. The ids are one higher than the number in the name
// (album_id 235, artist_id 35), so no id is 0.
std::vector<std::shared_ptr<BaseMediaItem>> importedSongs(size_t count) {
  std::vector<std::shared_ptr<BaseMediaItem>> items;
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto row = std::make_shared<SongItemData>();
    const std::string artist = "Artist " + std::to_string(i % 300);
    const std::string album = "Album " + std::to_string(i % 1000);
    row->itemID = int64_t(i) + 1;
    row->path = artist + "/" + album + "/" + std::to_string(i % 12 + 1) + " Song title " + std::to_string(i) + ".flac";
    row->title = "Song title " + std::to_string(i);
    row->title_initial_key = "S";
    row->albumTitle = album;
    row->artist = artist;
    row->albumAritst = artist;
    row->genre = "Genre " + std::to_string(i % 20);
    row->year = std::to_string(1970 + i % 50);
    row->track_no = int64_t(i % 12) + 1;
    row->duration = 180000 + int64_t(i % 97) * 1000;
    row->filesize = 30'000'000 + int64_t(i) * 17;
    row->format_type = 5;  // FLAC
    row->bit = 24;
    row->samplingrate = 96000;
    row->album_id = int64_t(i % 1000) + 1;
    row->artist_id = int64_t(i % 300) + 1;
    row->genre_id = int64_t(i % 20) + 1;
    items.push_back(std::make_shared<DocumentItem>(row));
  }
  return items;
}

// Built on the first call and kept until the process ends, so the songs are generated once however
// often a benchmark is run.
const std::vector<std::shared_ptr<BaseMediaItem>>& songs() {
  static const auto items = importedSongs(kItems);
  return items;
}

// The one archive that the reading, property-list and defaults benchmarks and the plistlib peer
// all work on, so their times concern the same bytes. It needs archivedList to succeed, as the
// result is dereferenced directly.
const Data& record() {
  static const Data bytes = *BaseMediaItem::archivedList(songs());
  return bytes;
}

void BM_ArchiveList(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto data = BaseMediaItem::archivedList(songs());
    if (!data) {
      state.SkipWithError("the list did not archive");
      break;
    }
    bytes = data->size();
    benchmark::DoNotOptimize(data->data());
  }
  state.counters["record_bytes"] = double(bytes);
}
// UseRealTime adds "/real_time" to the run's name, and the lookup in main depends on that suffix.
BENCHMARK(BM_ArchiveList)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the next start reads it.
void BM_UnarchiveList(benchmark::State& state) {
  for (auto _ : state) {
    auto items = BaseMediaItem::unarchivedList(record());
    if (!items || items->size() != kItems) {
      state.SkipWithError("the record did not unarchive");
      break;
    }
  }
}
BENCHMARK(BM_UnarchiveList)->Unit(benchmark::kMillisecond)->UseRealTime();

// The property lists alone, what plistlib does: the outer list and every item's list inside it.
void BM_PlistRead(benchmark::State& state) {
  for (auto _ : state) {
    auto outer = PropertyList::parse(record());
    size_t inner = 0;
    // Each item's archive sits in the outer $objects array as a data value, while other kinds of
    // object are passed over. has_value() adds 1 or 0, so a single list that fails to parse leaves
    // the sum short of kItems.
    for (const Value& object : (*outer)["$objects"].arrayValue())
      if (object.isData()) inner += PropertyList::parse(object.dataValue()).has_value();
    if (inner != kItems) {
      state.SkipWithError("an item's list did not parse");
      break;
    }
  }
}
BENCHMARK(BM_PlistRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlistWrite(benchmark::State& state) {
  // Parsing happens before the timed loop, so the loop covers only copying and serializing. inner
  // holds the items' parsed lists in the order their data values appear in $objects.
  Value outer = *PropertyList::parse(record());
  Array inner;
  for (const Value& object : outer["$objects"].arrayValue())
    if (object.isData()) inner.push_back(*PropertyList::parse(object.dataValue()));
  for (auto _ : state) {
    // A fresh copy for each iteration keeps outer as it was parsed. The counter restarts with it,
    // so the nth data value is replaced by the nth entry of inner, serialized anew.
    Value copy = outer;
    size_t at = 0;
    for (Value& object : copy.mutableDictionary()["$objects"].mutableArray())
      if (object.isData()) object = Value(*PropertyList::serialize(inner[at++], PropertyList::Format::Binary));
    auto bytes = PropertyList::serialize(copy, PropertyList::Format::Binary);
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_PlistWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// mkdtemp replaces the trailing X characters in place, hence the mutable string. The static makes
// one folder for the whole process, and main removes it at the end.
fs::path scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "orvalo-archive-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// A setting changed and saved while the store holds the record (0: no record), beside the
// plain write of the record's bytes to a file, which a save cannot avoid.
void BM_DefaultsSave(benchmark::State& state) {
  // The argument is part of the file name, so the run without the record (Preferences-0.plist) and
  // the run with it (Preferences-1.plist) never share a file.
  const fs::path file = scratch() / ("Preferences-" + std::to_string(state.range(0)) + ".plist");
  platform::UserDefaults defaults(file);
  if (state.range(0) > 0) defaults.setObject(Value(record()), "StartItemKey");
  int64_t value = 0;
  for (auto _ : state) {
    // Counting up gives every save a value that differs from the last one. The record itself is
    // set once before the loop and is not touched again.
    defaults.setInteger(++value, "dPrefKeyImportStorageLocation");
    if (!defaults.synchronize()) {
      state.SkipWithError("the defaults were not written");
      break;
    }
  }
}
BENCHMARK(BM_DefaultsSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading the preferences file that holds the record, as the next start does.
void BM_DefaultsLoad(benchmark::State& state) {
  // The inner block writes the file and destroys its store before timing starts. Each iteration
  // then builds a new store on that file, and the size comparison shows that the record came back
  // from it.
  const fs::path file = scratch() / "Preferences-load.plist";
  {
    platform::UserDefaults defaults(file);
    defaults.setObject(Value(record()), "StartItemKey");
    defaults.synchronize();
  }
  for (auto _ : state) {
    platform::UserDefaults defaults(file);
    if (defaults.dataForKey("StartItemKey").size() != record().size()) {
      state.SkipWithError("the record was not loaded");
      break;
    }
  }
}
BENCHMARK(BM_DefaultsLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordFileWrite(benchmark::State& state) {
  const fs::path file = scratch() / "record.plist";
  // Serialized before the loop, so that only the write to disk is timed. The dictionary holds the
  // record under the same key as the defaults benchmarks use.
  const Data bytes =
      *PropertyList::serialize(Value(platform::Dictionary{{"StartItemKey", Value(record())}}), PropertyList::Format::Binary);
  for (auto _ : state) {
    if (!PropertyList::writeBytes(bytes, file)) {
      state.SkipWithError("the file was not written");
      break;
    }
  }
}
BENCHMARK(BM_RecordFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// plistlib over the record's bytes: medians of its own timed runs, printed in milliseconds.
constexpr const char* kPlistlibPeer = R"(
import plistlib, sys, time
raw = open(sys.argv[1], 'rb').read()
def read():
    outer = plistlib.loads(raw)
    return outer, [plistlib.loads(o) for o in outer['$objects'] if isinstance(o, bytes)]
outer, inner = read()
def write():
    items = iter(inner)
    objects = [plistlib.dumps(next(items), fmt=plistlib.FMT_BINARY) if isinstance(o, bytes) else o
               for o in outer['$objects']]
    return plistlib.dumps(dict(outer, **{'$objects': objects}), fmt=plistlib.FMT_BINARY, sort_keys=False)
def timed(f):
    runs = []
    for _ in range(5):
        t = time.perf_counter(); f(); runs.append(time.perf_counter() - t)
    return sorted(runs)[2] * 1000
print(timed(read), timed(write))
)";

// Gives false if the shell cannot be started, python3 exits with an error or two numbers cannot be
// read. Both output streams are temporaries that close at the end of their statement, so the
// record and the script are fully written before python3 opens them.
bool plistlibTimes(double* readMs, double* writeMs) {
  const fs::path file = scratch() / "record.bin";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(record().data()),
                                              std::streamsize(record().size()));
  const fs::path script = scratch() / "peer.py";
  std::ofstream(script) << kPlistlibPeer;
  const std::string command = "python3 " + script.string() + " " + file.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  const int read = std::fscanf(pipe, "%lf %lf", readMs, writeMs);
  // pclose stands first so that the child is waited for even when the numbers could not be read.
  return ::pclose(pipe) == 0 && read == 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsupport::MedianTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Looks up names such as "BM_DefaultsSave/1/real_time". A benchmark that was filtered out or
  // failed has no entry and prints as 0.00.
  auto time = [&](const std::string& name) {
    auto it = reporter.times.find(name + "/real_time");
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  double pyRead = 0, pyWrite = 0;
  // Started after the benchmarks have finished, so the peer does not compete with them for the
  // processor.
  const bool peer = plistlibTimes(&pyRead, &pyWrite);
  std::printf("\nrecord of %zu items, %zu bytes (times in ms)\n", kItems, record().size());
  std::printf("%-28s %10s %10s\n", "", "read", "write");
  std::printf("%-28s %10.2f %10.2f\n", "keyed archive + items", time("BM_UnarchiveList"), time("BM_ArchiveList"));
  std::printf("%-28s %10.2f %10.2f\n", "property lists only", time("BM_PlistRead"), time("BM_PlistWrite"));
  if (peer) {
    std::printf("%-28s %10.2f %10.2f\n", "python3 plistlib", pyRead, pyWrite);
    // Guards the divisions. A ratio below 1 means the property lists here are faster: 12 ms
    // against 48 ms prints 0.250.
    if (pyRead > 0 && pyWrite > 0)
      std::printf("%-28s %10.3f %10.3f\n", "property lists / plistlib", time("BM_PlistRead") / pyRead,
                  time("BM_PlistWrite") / pyWrite);
  } else {
    std::printf("python3 plistlib: not run\n");
  }
  std::printf("defaults save: %.2f without the record, %.2f with it; the record's file alone %.2f\n",
              time("BM_DefaultsSave/0"), time("BM_DefaultsSave/1"), time("BM_RecordFileWrite"));
  std::printf("defaults load with the record: %.2f\n", time("BM_DefaultsLoad"));
  // With an error_code, remove_all reports failure without throwing, so a folder that cannot be
  // deleted does not spoil a finished run.
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  benchmark::Shutdown();
  return 0;
}
