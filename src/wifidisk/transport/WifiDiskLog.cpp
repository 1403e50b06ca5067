/*
 * Formats log lines into fixed buffers and hands each one to the installed sink, or to standard
 * output when there is none. The debug switch is an atomic read before any formatting, while one
 * mutex guards both the sink and the writing, so lines from several threads do not mix.
 */
#include "wifidisk/transport/WifiDiskLog.h"

#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::atomic<bool>& debugOn() {
  // The environment is read once, on first use; later changes come only through the setter.
  static std::atomic<bool> on = [] {
    const char* value = std::getenv("ORVALO_WIFIDISK_DEBUG");
    return value != nullptr && *value != '\0';
  }();
  return on;
}

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(std::string_view)>& sinkSlot() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

const char* levelWord(DmLogLevel level) {
  switch (level) {
    case DmLogLevel::Debug: return "DEBUG";
    case DmLogLevel::Error: return "ERROR";
    case DmLogLevel::Message: return "MESSAGE";
  }
  return "DEBUG";
}

}  // namespace

void dm_set_log_sink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(sinkMutex());
  sinkSlot() = std::move(sink);
}

void dm_set_log_debug(bool on) { debugOn() = on; }

bool dm_log_debug() { return debugOn(); }

void dm_log(DmLogLevel level, const char* file, int line, const char* function, const char* format, ...) {
  if (level == DmLogLevel::Debug && !debugOn()) return;
  timeval now{};
  gettimeofday(&now, nullptr);
  const char* base = std::strrchr(file, '/');
  char prefix[512];
  // The seconds keep their last eight digits: 1700000123 prints as 00000123.
  std::snprintf(prefix, sizeof prefix, "[DM_CLIENT][%08d.%06d][%s:%d][%s][%s] ",
                static_cast<int>(now.tv_sec % 100000000), static_cast<int>(now.tv_usec),
                base ? base + 1 : file, line, function, levelWord(level));
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The newline is added after the cut to 1023 characters, so a long message still ends its line.
  std::string text = std::string(prefix) + message + "\n";
  // Held while the sink runs, so a sink must not log or replace itself: the mutex is not
  // recursive.
  std::lock_guard lock(sinkMutex());
  if (sinkSlot()) {
    sinkSlot()(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}
