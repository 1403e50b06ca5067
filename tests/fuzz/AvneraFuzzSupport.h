// What the earphone chip's fuzz targets share: one model with no accessory, whose timers never
// fire, on a notification centre of its own.
#pragma once

#include <chrono>
#include <functional>

#include "earphones/avnera/AvneraModel.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/accessory/AccessoryManager.h"

class AvneraFuzzStillClock final : public platform::Clock {
 public:
  TimePoint now() override { return TimePoint{}; }
  void callAfter(std::chrono::milliseconds, std::function<void()>) override {}
};

inline AvneraModel& avneraFuzzModel() {
  static AvneraFuzzStillClock clock;
  static platform::NotificationCenter center;
  static platform::AccessoryManager manager({{}, "", false, &center, {}});
  static AvneraModel model(AvneraModel::Options{{&clock, &center, &manager, 10}, 0x5C});
  return model;
}
