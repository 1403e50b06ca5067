// Runs library list benchmarks side by side with the sqlite3 tool: each list is timed through
// the table managers, then the statements it ran (traced on every connection, with their bound
// values) are run one after the other by the sqlite3 tool on the same file. Prints one line per
// list: name, the median and the mean of our builds in ms, the median CPU time of a build (every
// thread of the process), the reference's ms and the ratio of our median to it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class DatabaseManager;

namespace librarybench {

struct ListBench {
  std::string name;
  std::function<size_t()> run;  // builds the list once; answers its row count
};

int runListBenchmarks(int argc, char** argv, const std::vector<ListBench>& lists, DatabaseManager& db,
                      const std::filesystem::path& workFolder);

}  // namespace librarybench
