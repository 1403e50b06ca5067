/*
 * Ties each alarm screen type to a maker that builds a new controller per call, so registering
 * creates no screen itself.
 */
#include "extras/ui/alarm/AlarmScreens.h"

#include "extras/ui/alarm/OvEditAlermViewController.h"
#include "extras/ui/alarm/OvManageAlarmViewController.h"
#include "shell/content/ViewTypeFactory.h"

namespace alarmui {

void registerAlarmScreens() {
  shell::registerContentScreenMaker(ViewTypeManageAlarm, [] { return new OvManageAlarmViewController; });
  shell::registerContentScreenMaker(ViewTypeEditAlarm, [] { return new OvEditAlermViewController; });
}

}  // namespace alarmui
