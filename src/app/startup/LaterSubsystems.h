// The subsystems the launch starts that are not on this desktop yet: the quick-function
// database and the streaming service's authorization. Each is a small interface whose null implementation does nothing (or answers
// "none"); the work that builds a subsystem installs its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class LaterSubsystems {
 public:
  virtual ~LaterSubsystems() = default;

  // The installed implementation (the null one when none is installed).
  static LaterSubsystems& current();
  // Not owned; nullptr restores the null implementation.
  static void install(LaterSubsystems* subsystems);

  // QFDatabaseManager::sharedManager().
  virtual void createQuickFunctionDatabase() {}
  // The system music service's authorization: 0 not determined (nothing to withdraw here).
  virtual int64_t appleMusicAuthorizationStatus() { return 0; }
};
