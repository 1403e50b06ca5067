#include "LibraryBenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "library/DatabaseManager.h"

namespace fs = std::filesystem;

namespace librarybench {
namespace {

// Runs `repeats` rounds of the statements in the sqlite3 tool; the tool's own timer lines in
// milliseconds, or nothing when the tool failed. With `wallMs` the whole run's wall time.
std::optional<std::vector<double>> runTool(const fs::path& database, const fs::path& workFolder,
                                           const std::vector<std::string>& statements, int repeats,
                                           double* wallMs = nullptr) {
  const fs::path script = workFolder / "reference.sql";
  const fs::path output = workFolder / "reference.out";
  {
    std::ofstream out(script);
    out << ".output /dev/null\n.timer on\n";
    for (int i = 0; i < repeats; ++i)
      for (const std::string& sql : statements) out << sql << ";\n";
  }
  const std::string command = "sqlite3 '" + database.string() + "' < '" + script.string() + "' > '" +
                              output.string() + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return std::nullopt;
  if (wallMs)
    *wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(output);
  std::vector<double> times;
  for (std::string line; std::getline(in, line);) {
    double real = 0;
    if (std::sscanf(line.c_str(), "Run Time: real %lf", &real) == 1) times.push_back(real * 1000);
  }
  if (times.size() != statements.size() * static_cast<size_t>(repeats)) return std::nullopt;
  return times;
}

// Milliseconds the sqlite3 tool takes for the statements: the mean of five rounds after one
// that warms the cache, from the tool's own timer. Its timer counts whole milliseconds, so a
// list quicker than that is timed by the difference of a long and a short run of the tool.
double referenceMs(const fs::path& database, const fs::path& workFolder,
                   const std::vector<std::string>& statements) {
  if (statements.empty()) return -1;
  const auto times = runTool(database, workFolder, statements, 6);
  if (!times) return -1;
  double sum = 0;
  for (size_t i = statements.size(); i < times->size(); ++i) sum += (*times)[i];
  if (sum / 5 >= 1.0) return sum / 5;
  constexpr int kRounds = 1000;
  double shortMs = 0, longMs = 0;
  if (!runTool(database, workFolder, statements, 1, &shortMs) ||
      !runTool(database, workFolder, statements, 1 + kRounds, &longMs))
    return -1;
  return (longMs - shortMs) / kRounds;
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        oursMs[run.run_name.function_name] = run.GetAdjustedRealTime() *
                                             benchmark::GetTimeUnitMultiplier(benchmark::kSecond) /
                                             benchmark::GetTimeUnitMultiplier(run.time_unit) * 1000;
  }
  std::map<std::string, double> oursMs;
};

}  // namespace

int runListBenchmarks(int argc, char** argv, const std::vector<ListBench>& lists, DatabaseManager& db,
                      const fs::path& workFolder) {
  std::map<std::string, std::vector<std::string>> statements;  // list name → the SQL it ran
  for (const ListBench& list : lists) {
    benchmark::RegisterBenchmark(list.name.c_str(), [&list, &db, &statements](benchmark::State& state) {
      size_t rows = 0;
      for (auto _ : state) {
        rows = list.run();
        benchmark::DoNotOptimize(rows);
      }
      // Once more, traced on every connection, to hand the statements to the reference.
      std::mutex tracedLock;  // statements may start on several connections at once
      std::vector<std::string> traced;
      db.setStatementTrace([&](const std::string& sql) {
        std::lock_guard<std::mutex> guard(tracedLock);
        traced.push_back(sql);
      });
      list.run();
      db.setStatementTrace({});
      statements[list.name] = std::move(traced);
      state.counters["rows"] = static_cast<double>(rows);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-18s %10s %14s %8s\n", "list", "ours ms", "sqlite3 ms", "ratio");
  for (const ListBench& list : lists) {
    if (!reporter.oursMs.count(list.name) || statements[list.name].empty()) continue;
    const double ours = reporter.oursMs[list.name];
    const double reference = referenceMs(db.userDBPath(), workFolder, statements[list.name]);
    std::printf("%-18s %10.2f %14.2f %8.2f\n", list.name.c_str(), ours, reference,
                reference > 0 ? ours / reference : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace librarybench
