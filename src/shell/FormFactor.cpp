#include "shell/FormFactor.h"

#include <atomic>

namespace shell {
namespace {
std::atomic<bool> gPad{false};
}

bool isPad() { return gPad.load(); }
void setPad(bool pad) { gPad.store(pad); }

}  // namespace shell
