// Helpers shared by every test suite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// The $ORVALO_HOME of the running test: a fresh folder per test, removed after it.
std::filesystem::path testHome();

// This build's source and build folders, for tests that run the build's programs or read its
// files (named in one generated file, so that no other object depends on where the clone is).
const char* sourceDir();
const char* binaryDir();
// A program of this build's tools folder ("store-cli": tools/store-cli/store-cli).
std::string toolPath(const std::string& name);

// A fresh empty folder inside the test's home.
std::filesystem::path makeTempDir(const std::string& name);

// Whether an external program (flac, sox, sqlite3 ...) is on the PATH.
bool haveProgram(const std::string& name);

// What a shell command writes to standard output; its status as pclose gives it when asked for.
std::string capture(const std::string& command, int* status = nullptr);

// Runs a shell command that makes one file, named "{out}" in the command, and puts the file at
// `out`. What a command makes is kept in the build folder under a hash of the command and copied
// from there next time, in any test process: tools such as ffmpeg take most of a second just to
// start, and the suites make the same fixtures in many processes. The command's exit status
// (0 when the file came from the cache); its output goes to `log` when asked for.
int madeOnce(const std::string& command, const std::filesystem::path& out, std::string* log = nullptr);

// A tool run from the shell with no input: its exit status (-1 when it did not exit, e.g. a
// crash), and what it wrote to standard output and standard error.
struct ToolRun {
  int status = -1;
  std::string out, err;
};
ToolRun runTool(const std::string& commandLine);

// A file's whole content (empty when it cannot be read), read in one go: byte-wise stream reads
// (istreambuf_iterator) cost seconds on a few megabytes in the unoptimised sanitized build.
std::string readFile(const std::filesystem::path& path);
std::vector<uint8_t> readBytes(const std::filesystem::path& path);
std::vector<char> readChars(const std::filesystem::path& path);
// A file of raw native-endian 32-bit floats (a trailing partial sample is dropped).
std::vector<float> readFloats(const std::filesystem::path& path);
// What is left of a stream, from where it stands to its end, read in blocks.
std::string readRest(std::istream& in);

// Writes `bytes` as the whole file, making its folders first.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The names of a folder's entries (none when it cannot be read).
std::set<std::string> namesIn(const std::filesystem::path& folder);

// The resident memory of process `pid` in KiB (VmRSS); -1 once it is gone.
long residentKiB(int pid);

// A 16-bit stereo PCM WAV file of `frames` frames: silence, or `sample(i)` for the i-th sample
// (left and right in turn).
void writeWav(const std::filesystem::path& path, uint32_t frames, uint32_t rate = 44100,
              const std::function<int16_t(uint32_t)>& sample = nullptr);

}  // namespace testsupport
