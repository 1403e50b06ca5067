/*
 * Collects benchmark times by run name for printing after the table, and runs a peer tool as a
 * child process while measuring its wall time, CPU time and peak memory. A child that cannot be
 * started or ends badly yields a default ChildRun, whose negative fields mark the failure.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

extern char** environ;

namespace benchsupport {

void MedianTimeReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    const std::string name = run.run_name.str();
    // Without repetitions only iteration runs arrive and the latest time is kept. Once a name has
    // a median, later single runs no longer replace it.
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
      medians_[name] = run.GetAdjustedRealTime();
    else if (run.run_type == Run::RT_Iteration && !medians_.count(name) && !run.error_occurred)
      times[name] = run.GetAdjustedRealTime();
  }
  for (const auto& [name, t] : medians_) times[name] = t;
  ConsoleReporter::ReportRuns(runs);
}

ChildRun runChild(const std::vector<std::string>& args, bool mayFail) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (mayFail) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  // wait4 fills in the usage of this one child, where RUSAGE_CHILDREN would add up all children
  // waited for so far.
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !mayFail))
    return {};
  ChildRun run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // An even count gives the upper middle value, not an average: 1, 2, 3, 4 gives 3.
  return values[values.size() / 2];
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace benchsupport
