// Registers the earphone screens with the screen-type factory: the two slot editors (36, 37),
// the button functions (38) and the button test (48).
#pragma once

#include <string>

namespace earphonesui {

void registerEarphoneScreens();

}  // namespace earphonesui

#include <memory>

namespace earphonesui {

// The earphones as the program runs them: the earphone library over the accessories found on
// this machine, and the settings screens' hooks into the event manager. Undone when destroyed.
class LiveEarphones {
 public:
  LiveEarphones();
  ~LiveEarphones();
  LiveEarphones(const LiveEarphones&) = delete;
  LiveEarphones& operator=(const LiveEarphones&) = delete;

  // The launch (and an accessory that connects) starts the event manager when the output
  // device's DAC model is one of the three earphones.
  static bool startsEventManagerForModel(const std::string& dacModelName);

 private:
  struct Ports;
  std::unique_ptr<Ports> ports_;
};

}  // namespace earphonesui
