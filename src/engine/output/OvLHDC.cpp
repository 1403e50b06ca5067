#include "engine/output/OvLHDC.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
std::atomic<OvLHDC*> gInstalled{nullptr};
}  // namespace

OvLHDC& OvLHDC::sharedManager() {
  static OvLHDC none;
  OvLHDC* installed = gInstalled.load();
  return installed ? *installed : none;
}

void OvLHDC::setSharedManager(OvLHDC* manager) { gInstalled.store(manager); }

int32_t OvLHDC::toInt24(float sample) {
  const float clipped = std::clamp(sample, -kClip, kClip);
  return int32_t(std::lround(double(clipped) * 8388608.0));
}
