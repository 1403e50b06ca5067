#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ChildEnd {
  bool hung = false;
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string output;  // its standard output and error
};

// Runs one test of this program (`test` as a gtest filter) in a child process, with `variables`
// ("NAME=value") in its environment in place of any of the same name. `whileRunning`, when given,
// gets the write end of the child's standard input while it runs. A child still running after the
// hang limit is killed.
ChildEnd runTestInChild(const std::string& test, const std::vector<std::string>& variables,
                        const std::function<void(int input)>& whileRunning = {});

// Whether a sanitizer reported anything in `output`.
bool hasSanitizerReport(const std::string& output);

}  // namespace testsupport
