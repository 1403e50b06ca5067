/*
 * Wraps the pthread calls for the calling thread's name and real-time priority, fitting or
 * range-checking the argument first.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

// Linux keeps 16 bytes including the terminating zero.
constexpr size_t kMaxThreadNameBytes = 15;

void setCurrentThreadName(std::string_view name) {
  std::string cut(name.substr(0, kMaxThreadNameBytes));
  if (name.size() > kMaxThreadNameBytes) {
    // Do not leave half of a UTF-8 sequence at the end.
    size_t end = cut.size();
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    // With 14 ASCII letters and a two-byte "é", name[15] is a continuation byte, so the end backs
    // up to 14 and the whole letter goes.
    cut.resize(end);
  }
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

std::string currentThreadName() {
  char buffer[kMaxThreadNameBytes + 1] = {};
  // A failed lookup gives an empty name.
  if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

bool setCurrentThreadRealtimePriority(int fifoPriority) {
  if (fifoPriority < ::sched_get_priority_min(SCHED_FIFO) ||
      fifoPriority > ::sched_get_priority_max(SCHED_FIFO))
    return false;
  sched_param param{};
  param.sched_priority = fifoPriority;
  return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace platform
