// What the benchmarks that compare with a peer tool share: a reporter that keeps each benchmark's
// time (the median when repetitions are asked for) so ratios can be printed after the table, and
// whole-process runs of a tool measured by wall time and CPU (user + system) time.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// Adjusted real time per iteration by run name ("BM_X/arg/real_time"); runs that failed are left
// out.
class MedianTimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override;

 private:
  std::map<std::string, double> medians_;
};

struct ChildRun {
  double wall = -1;  // seconds; negative when the run failed
  double cpu = -1;
  long peakKiB = -1;  // the child's resident-set high-water mark
};

// One run of the program (looked up on PATH), its standard output to /dev/null; a tool expected
// to fail also has its standard error there and may exit non-zero.
ChildRun runChild(const std::vector<std::string>& args, bool mayFail = false);

double median(std::vector<double> values);

// CPU seconds (user + system) of RUSAGE_SELF or RUSAGE_CHILDREN so far.
double cpuSeconds(int who);

}  // namespace benchsupport
