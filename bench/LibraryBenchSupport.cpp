#include "LibraryBenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>

#include <time.h>

#include "library/db/DatabaseManager.h"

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

// The sqlite3 tool's query plan of each different statement of a list, printed under its name.
void printPlans(const fs::path& database, const fs::path& workFolder, const std::string& name,
                const std::vector<std::string>& statements) {
  const fs::path script = workFolder / "plans.sql";
  {
    std::ofstream out(script);
    std::vector<std::string> seen;
    for (const std::string& sql : statements) {
      if (std::find(seen.begin(), seen.end(), sql) != seen.end()) continue;
      seen.push_back(sql);
      out << ".print '-- " << seen.size() << "'\nEXPLAIN QUERY PLAN " << sql << ";\n";
    }
  }
  std::printf("\nplans of %s:\n", name.c_str());
  std::fflush(stdout);
  const std::string command = "sqlite3 '" + database.string() + "' < '" + script.string() + "'";
  if (std::system(command.c_str()) != 0) std::printf("(the sqlite3 tool failed)\n");
}

// The CPU time of every thread of the process so far, in ms: a list read side by side costs
// more than the wall time its calling thread sees.
double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double medianOf(std::vector<double> sorted) {
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// Median and mean of the timed builds of a list, with the CPU time each took.
struct Timings {
  std::vector<double> ms;
  std::vector<double> cpuMs;
  double median() const { return medianOf(ms); }
  double cpuMedian() const { return medianOf(cpuMs); }
  double mean() const {
    return ms.empty() ? 0 : std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  }
};

}  // namespace

int runListBenchmarks(int argc, char** argv, const std::vector<ListBench>& lists, DatabaseManager& db,
                      const fs::path& workFolder) {
  std::map<std::string, std::vector<std::string>> statements;  // list name → the SQL it ran
  std::map<std::string, Timings> timings;                       // list name → each build's time
  for (const ListBench& list : lists) {
    benchmark::RegisterBenchmark(list.name.c_str(), [&list, &db, &statements, &timings](
                                                        benchmark::State& state) {
      size_t rows = 0;
      Timings& times = timings[list.name];
      times.ms.clear();  // the benchmark library may run the function more than once
      times.cpuMs.clear();
      for (auto _ : state) {
        const double cpuStart = processCpuMs();
        const auto start = std::chrono::steady_clock::now();
        rows = list.run();
        benchmark::DoNotOptimize(rows);
        times.ms.push_back(std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - start).count());
        times.cpuMs.push_back(processCpuMs() - cpuStart);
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
  benchmark::RunSpecifiedBenchmarks();
  // The median is the time a list takes; the mean beside it shows what the machine's stalls
  // add now and then.
  std::printf("\n%-18s %10s %10s %10s %14s %8s\n", "list", "ours ms", "(mean)", "cpu ms", "sqlite3 ms",
              "ratio");
  for (const ListBench& list : lists) {
    if (timings[list.name].ms.empty() || statements[list.name].empty()) continue;
    const double ours = timings[list.name].median();
    const double reference = referenceMs(db.userDBPath(), workFolder, statements[list.name]);
    std::printf("%-18s %10.2f %10.2f %10.2f %14.2f %8.2f\n", list.name.c_str(), ours,
                timings[list.name].mean(), timings[list.name].cpuMedian(), reference,
                reference > 0 ? ours / reference : 0.0);
  }
  // ORVALO_BENCH_PLANS prints how SQLite runs each list's statements.
  if (std::getenv("ORVALO_BENCH_PLANS"))
    for (const ListBench& list : lists)
      printPlans(db.userDBPath(), workFolder, list.name, statements[list.name]);
  benchmark::Shutdown();
  return 0;
}

}  // namespace librarybench
