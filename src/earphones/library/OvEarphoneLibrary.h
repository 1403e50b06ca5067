// The earphone library as the shell uses it: whether a firmware update is running (the shell
// must not drop the accessory session then) and closing the session of the earphone in use.
// With no accessory backend installed, the shared library is one with no earphone connected.
#pragma once

#include <memory>

class OvEarphoneLibrary {
 public:
  virtual ~OvEarphoneLibrary() = default;

  static std::shared_ptr<OvEarphoneLibrary> sharedLibrary();
  static void setSharedLibrary(std::shared_ptr<OvEarphoneLibrary> library);

  virtual bool isProcessing() const = 0;
  // Closes the accessory session in use; nothing when none is open.
  virtual void closeSession() = 0;
};
