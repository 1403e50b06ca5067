/*
 * Keeps one process-wide atomic pointer that current() reads on each call, falling back to a
 * shared do-nothing object while it is null.
 */
#include "app/startup/LaterSubsystems.h"

#include <atomic>

namespace {
LaterSubsystems& nullSubsystems() {
  static LaterSubsystems none;
  return none;
}
std::atomic<LaterSubsystems*> installed{nullptr};
}  // namespace

LaterSubsystems& LaterSubsystems::current() {
  LaterSubsystems* subsystems = installed.load();
  return subsystems ? *subsystems : nullSubsystems();
}

void LaterSubsystems::install(LaterSubsystems* subsystems) { installed.store(subsystems); }
