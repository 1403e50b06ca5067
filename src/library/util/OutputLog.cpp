/*
 * Keeps one process-wide switch and path behind a single mutex, and opens, appends to and closes
 * the file for each write, so a changed path takes effect with the next line.
 */
#include "library/util/OutputLog.h"

#include <cstdio>
#include <mutex>

namespace {

struct State {
  std::mutex mutex;
  bool enabled = false;
  std::string filePath;
};

State& state() {
  // Built on first use, so a call made during another file's static initialisation still finds it
  // constructed.
  static State shared;
  return shared;
}

}  // namespace

void OutputLog::setEnabled(bool enabled) {
  std::lock_guard lock(state().mutex);
  state().enabled = enabled;
}

void OutputLog::setFilePath(std::string filePath) {
  std::lock_guard lock(state().mutex);
  state().filePath = std::move(filePath);
}

bool OutputLog::appendWrite(std::string_view text) {
  // Held across the write so that two lines from two threads never interleave.
  std::lock_guard lock(state().mutex);
  if (!state().enabled || state().filePath.empty()) return false;
  std::FILE* file = std::fopen(state().filePath.c_str(), "ab");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}
