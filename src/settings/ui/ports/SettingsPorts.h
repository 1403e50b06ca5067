// What the equaliser and surround screens need of subsystems that are not built yet: the
// earphone button handling renumbers its cycled presets when a user preset goes, and the
// equaliser/surround switch screen opens the earphone's session while it shows. Until the
// earphone subsystem exists both do nothing; it installs its own at start-up.
#pragma once

#include <memory>

#include "earphones/library/OvEarphoneLibraryNotifications.h"
#include "settings/models/EqualizerEditing.h"


class EarphoneEventPort {
 public:
  virtual ~EarphoneEventPort() = default;
  // A user preset was deleted (deleteEqualizerAtIndexPath).
  virtual void deleteEqualizerAtIndexPath(EqualizerIndexPath indexPath) {}

  static EarphoneEventPort& shared();
  // Null restores the one that does nothing.
  static void install(EarphoneEventPort* port);
};

class EarphoneSessionPort {
 public:
  virtual ~EarphoneSessionPort() = default;
  virtual void openSession() {}
  virtual bool isOpened() const { return false; }
  virtual void closeSession() {}

  static EarphoneSessionPort& shared();
  static void install(EarphoneSessionPort* port);
};
