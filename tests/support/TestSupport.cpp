#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

fs::path gHome;

// This process's folder for its tests' homes: made new, never one a killed process of the same id
// left behind (another user's, as a test that drops its rights runs, would refuse the child).
const fs::path& processFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / ("orvalo-test-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no folder for the tests' homes");
    // As a folder made by create_directories would be: a child that dropped its rights reads
    // the files its parent set up.
    fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return fs::path(pattern);
  }();
  return folder;
}

// Gives every test its own $ORVALO_HOME so that no test sees another's files.
class HomePerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    gHome = processFolder() / (std::string(info.test_suite_name()) + "." + info.name());
    for (char& c : const_cast<std::string&>(gHome.native()))
      if (c == '*' || c == '?') c = '_';
    std::error_code ec;
    fs::remove_all(gHome, ec);
    fs::create_directories(gHome);
    ::setenv("ORVALO_HOME", gHome.c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::error_code ec;
    if (!std::getenv("ORVALO_KEEP_TEST_HOME")) fs::remove_all(gHome, ec);
  }
  // The process's own folder goes too once its tests have left it empty (a kept home stays).
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (gHome.empty()) return;
    std::error_code ec;
    fs::remove(gHome.parent_path(), ec);
  }
};

const bool gRegistered = [] {
  // The app's secrets go to each test's home, never into the user's desktop keyring.
  ::setenv("ORVALO_SECRET_STORE", "file", 1);
  ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest);
  return true;
}();

}  // namespace

fs::path testHome() { return gHome; }

std::string toolPath(const std::string& name) {
  return std::string(binaryDir()) + "/tools/" + name + "/" + name;
}

fs::path makeTempDir(const std::string& name) {
  // Outside a test's lifetime (a death test's child sets its fixture up before any test starts
  // in it) there is no home yet: never fall back to the working directory.
  const fs::path home = gHome.empty() ? processFolder() / "no-test" : gHome;
  fs::path dir = home / name;
  fs::create_directories(dir);
  return dir;
}

std::string capture(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int closed = ::pclose(pipe);
  if (status) *status = closed;
  return out;
}

int madeOnce(const std::string& command, const fs::path& out, std::string* log) {
  // FNV-1a: the same name for the same command in every process and run.
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : command) hash = (hash ^ c) * 1099511628211ull;
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  const fs::path cache = fs::path(binaryDir()) / "test-fixtures";
  const fs::path kept = cache / (name + out.extension().string());
  std::error_code ec;
  if (log) log->clear();
  if (!fs::exists(kept)) {
    fs::create_directories(cache, ec);
    // Made under a name of its own and renamed whole, so that a process making the same file at
    // the same time never copies half of it. The extension stays: tools choose formats by it.
    static std::atomic<unsigned> made{0};
    const fs::path partial = cache / (std::string(name) + ".part-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(made++) + out.extension().string());
    std::string quoted = "'";
    for (const char c : partial.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::string line = command;
    for (size_t at = 0; (at = line.find("{out}", at)) != std::string::npos; at += quoted.size())
      line.replace(at, 5, quoted);
    int status = -1;
    const std::string text = capture(line + " 2>&1", &status);
    if (log) *log = text;
    if (status != 0 || !fs::is_regular_file(partial)) {
      fs::remove(partial, ec);
      return status != 0 ? status : -1;
    }
    fs::rename(partial, kept, ec);
    if (ec) return -1;
  }
  fs::create_directories(out.parent_path(), ec);
  fs::copy_file(kept, out, fs::copy_options::overwrite_existing, ec);
  return ec ? -1 : 0;
}

ToolRun runTool(const std::string& commandLine) {
  const fs::path out = testHome() / "tool-out.txt", err = testHome() / "tool-err.txt";
  const int status = std::system((commandLine + " > '" + out.string() + "' 2> '" + err.string() + "' < /dev/null").c_str());
  ToolRun run;
  run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

bool haveProgram(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

void writeWav(const fs::path& path, uint32_t frames, uint32_t rate, const std::function<int16_t(uint32_t)>& sample) {
  const uint32_t dataBytes = frames * 4;
  std::string bytes;
  bytes.reserve(44 + dataBytes);
  auto put = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(char(v >> (8 * i)));
  };
  bytes += "RIFF";
  put(36 + dataBytes, 4);
  bytes += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(2, 2);
  put(rate, 4);
  put(rate * 4, 4);
  put(4, 2);
  put(16, 2);
  bytes += "data";
  put(dataBytes, 4);
  for (uint32_t i = 0; i < frames * 2; ++i) put(sample ? uint16_t(sample(i)) : 0, 2);
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

long residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

namespace {

// Read straight into the caller's container: a byte-by-byte copy between containers costs
// seconds on the captures of hundreds of megabytes some tests read in an unoptimised build. The
// size comes from the file; whatever it does not account for (a file that grew meanwhile, or
// one with no size: a pipe, a /proc file) is read in blocks after it.
template <class Buffer>
void appendRest(std::istream& in, Buffer& bytes) {
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
    const std::streamoff size = in.tellg() - start;
    in.seekg(start);
    if (size > 0) {
      const size_t had = bytes.size();
      bytes.resize(had + size_t(size));
      in.read(reinterpret_cast<char*>(bytes.data() + had), size);
      bytes.resize(had + size_t(in.gcount()));
    }
  }
  in.clear(in.rdstate() & ~std::ios::failbit);
  char block[1 << 16];
  while (in) {
    in.read(block, sizeof block);
    const auto* from = reinterpret_cast<const typename Buffer::value_type*>(block);
    bytes.insert(bytes.end(), from, from + in.gcount());
  }
}

template <class Buffer>
Buffer readWhole(const std::filesystem::path& path) {
  Buffer bytes;
  std::ifstream in(path, std::ios::binary);
  if (in) appendRest(in, bytes);
  return bytes;
}

}  // namespace

std::string readFile(const std::filesystem::path& path) { return readWhole<std::string>(path); }

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  return readWhole<std::vector<uint8_t>>(path);
}

std::vector<char> readChars(const std::filesystem::path& path) { return readWhole<std::vector<char>>(path); }

std::vector<float> readFloats(const std::filesystem::path& path) {
  const std::vector<char> bytes = readChars(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::string readRest(std::istream& in) {
  std::string bytes;
  if (!in) return bytes;
  appendRest(in, bytes);
  in.clear();  // at the end, yet still usable, as a stream iterator leaves it
  return bytes;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace testsupport
