// Registers the alarm screens with the screen-type factory: the management screen (45) and the
// edit screen (46).
#pragma once

namespace alarmui {

void registerAlarmScreens();

}  // namespace alarmui
