// Helpers shared by every test suite.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The $ORVALO_HOME of the running test: a fresh folder per test, removed after it.
std::filesystem::path testHome();

// A fresh empty folder inside the test's home.
std::filesystem::path makeTempDir(const std::string& name);

// Whether an external program (flac, sox, sqlite3 ...) is on the PATH.
bool haveProgram(const std::string& name);

// What a shell command writes to standard output; its status as pclose gives it when asked for.
std::string capture(const std::string& command, int* status = nullptr);

// A tool run from the shell with no input: its exit status (-1 when it did not exit, e.g. a
// crash), and what it wrote to standard output and standard error.
struct ToolRun {
  int status = -1;
  std::string out, err;
};
ToolRun runTool(const std::string& commandLine);

}  // namespace testsupport
