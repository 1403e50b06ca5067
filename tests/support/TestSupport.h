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

}  // namespace testsupport
