/*
 * Holds one process-wide pointer per port, which starts at an object that does nothing, so
 * shared() has something to return before any install.
 */
#include "settings/ui/ports/SettingsPorts.h"

namespace {

// Returned by reference so that install can replace the pointer itself.
EarphoneEventPort*& eventPort() {
  static EarphoneEventPort none;
  static EarphoneEventPort* port = &none;
  return port;
}

EarphoneSessionPort*& sessionPort() {
  static EarphoneSessionPort none;
  static EarphoneSessionPort* port = &none;
  return port;
}

}  // namespace

EarphoneEventPort& EarphoneEventPort::shared() { return *eventPort(); }

void EarphoneEventPort::install(EarphoneEventPort* port) {
  static EarphoneEventPort none;
  // Only the pointer is kept: the caller's port must live until another is installed.
  eventPort() = port ? port : &none;
}

EarphoneSessionPort& EarphoneSessionPort::shared() { return *sessionPort(); }

void EarphoneSessionPort::install(EarphoneSessionPort* port) {
  static EarphoneSessionPort none;
  sessionPort() = port ? port : &none;
}
