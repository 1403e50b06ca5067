// statx(2) timestamps as system-clock time points.
#pragma once

#include <sys/stat.h>

#include <chrono>

inline std::chrono::system_clock::time_point statxTime(const statx_timestamp& t) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}
