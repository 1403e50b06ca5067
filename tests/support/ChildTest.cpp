/*
 * Starts this same executable again with a gtest filter and reports how it ended and what it
 * printed. The output goes to a file, so a talkative child never blocks on a full pipe. A second
 * thread waits for the child while the caller's callback feeds its input; killing a hung child is
 * what lets that wait finish.
 */
#include "support/ChildTest.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string_view>

#include "support/TestSupport.h"
#include "support/Waits.h"

extern char** environ;

namespace testsupport {

ChildEnd runTestInChild(const std::string& test, const std::vector<std::string>& variables,
                        const std::function<void(int input)>& whileRunning) {
  ChildEnd end;
  const std::filesystem::path outputFile = makeTempDir("child") / "output";
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& v) {
      // Compares names up to and including "=", so PATH=x replaces PATH=y but leaves PATHS=y
      // alone.
      return entry.substr(0, entry.find('=') + 1) == std::string_view(v).substr(0, v.find('=') + 1);
    });
    if (!replaced) environment.emplace_back(entry);
  }
  environment.insert(environment.end(), variables.begin(), variables.end());
  std::vector<char*> env;
  // Pointers are taken only once the vector is complete, as growing it could move the strings.
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {self.data(), filter.data(), nullptr};
  int input[2] = {-1, -1};
  if (whileRunning && ::pipe2(input, O_CLOEXEC) != 0) return end;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 survives exec, while both original ends close there, so the child sees
  // end of input once the parent closes its end.
  if (whileRunning) posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (whileRunning) ::close(input[0]);
  if (spawned != 0) {
    if (whileRunning) ::close(input[1]);
    return end;
  }
  auto status = std::async(std::launch::async, [child] {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  });
  if (whileRunning) {
    whileRunning(input[1]);
    ::close(input[1]);
  }
  // The limit starts counting only after the callback has returned.
  if (status.wait_for(kHangLimit) != std::future_status::ready) {
    end.hung = true;
    ::kill(child, SIGKILL);
  }
  const int raw = status.get();
  // A child killed here gives 128 + 9 = 137.
  end.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  std::ifstream in(outputFile);
  std::stringstream text;
  text << in.rdbuf();
  end.output = text.str();
  return end;
}

bool hasSanitizerReport(const std::string& output) {
  for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer"})
    if (output.find(mark) != std::string::npos) return true;
  return false;
}

}  // namespace testsupport
