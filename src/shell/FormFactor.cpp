/*
 * Holds the current layout choice in one atomic flag and announces its changes.
 */
#include "shell/FormFactor.h"

#include <atomic>

#include "platform/NotificationCenter.h"

namespace shell {
namespace {
std::atomic<bool> gPad{false};
}

bool isPad() { return gPad.load(); }

void setPad(bool pad) {
  // exchange returns the old value, so repeating the current layout posts nothing.
  if (gPad.exchange(pad) == pad) return;
  platform::NotificationCenter::defaultCenter().post(FormFactorDidChangeNotification, nullptr, {});
}

bool padLayoutFits(int width, int height) { return width >= kPadMinWidth && height >= kPadMinHeight; }

}  // namespace shell
