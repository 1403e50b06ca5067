// Helpers for the calling thread: its name as tools like top and gdb show it (Linux allows 15
// bytes), and a real-time SCHED_FIFO priority for audio threads where the system grants one.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Names the calling thread; longer names are cut to 15 bytes at a character boundary.
void setCurrentThreadName(std::string_view name);
// The calling thread's name.
std::string currentThreadName();
// Asks for SCHED_FIFO at `fifoPriority` (1..99); false, quietly, when the system refuses it
// (no rights, no rtkit grant, priority out of range).
bool setCurrentThreadRealtimePriority(int fifoPriority);

}  // namespace platform
