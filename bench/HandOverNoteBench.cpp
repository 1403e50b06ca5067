// The hand-over note and the refusals of a large hand-over. Reading a note: N additions followed
// by their N removals, in order (a session that refused N files, killed before the note was
// written anew) and in reverse order; the cost should grow with N, not N squared. Then a folder of
// N files named as audio that do not read, handed over through the import as the program drives
// it: the time until its refusals are told and taken out of the note. No peer tool reads this
// note, so these are absolute figures; compare them across N.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup/InboxImport.h"
#include "platform/RunLoop.h"

namespace fs = std::filesystem;

namespace {

std::string churnNote(size_t n, bool reverse) {
  std::string note;
  char name[64];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "+/nowhere/refused-%07zu.flac", i);
    note.append(name).push_back('\0');
  }
  for (size_t k = 0; k < n; ++k) {
    std::snprintf(name, sizeof name, "-/nowhere/refused-%07zu.flac", reverse ? n - 1 - k : k);
    note.append(name).push_back('\0');
  }
  return note;
}

void BM_ReadNote(benchmark::State& state) {
  const std::string note = churnNote(size_t(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(InboxImport::notedPaths(note));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
  state.SetLabel(state.range(1) ? "removed in reverse" : "removed in order");
}
BENCHMARK(BM_ReadNote)->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond);

class World final : public InboxImportView, public InboxLibrary {
 public:
  fs::path folder;
  size_t told = 0;
  void showProgressDialog() override {}
  void dismissProgressDialog(bool) override {}
  void showUpdatedDialog() override {}
  void dismissUpdatedDialog() override {}
  void showRefused(const std::vector<InboxRefusal>& refused) override { told += refused.size(); }
  fs::path documents() override { return folder / "home" / "Documents"; }
  bool isLoading() override { return false; }
  void reloadWithPaths(const std::vector<std::string>&) override {}
  bool readsAsSong(const fs::path&) override { return false; }
  bool startMayBeSong(const fs::path&, std::string_view) override { return false; }
};

void BM_ToldRefusals(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  World world;
  world.folder = fs::temp_directory_path() / ("orvalo-handover-bench-" + std::to_string(::getpid()));
  fs::remove_all(world.folder);
  fs::create_directories(world.documents());
  const fs::path junk = world.folder / "junk";
  fs::create_directories(junk);
  for (size_t i = 0; i < n; ++i) std::ofstream(junk / ("note-" + std::to_string(i) + ".flac")) << "not audio";
  for (auto _ : state) {
    world.told = 0;
    InboxImport import(world, world);
    bool moved = false;
    import.setReportHandler([&](const InboxImportReport&) { moved = true; });
    import.handOver({junk});
    platform::RunLoop::main().runUntil([&] { return moved; }, std::chrono::minutes(10));
    platform::RunLoop::main().runUntil([&] { return !import.isTelling(); }, std::chrono::minutes(10));
    if (world.told != n) state.SkipWithError("not every refusal was told");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
  fs::remove_all(world.folder);
}
BENCHMARK(BM_ToldRefusals)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
