// The "orvalo.screens" logging category: which screen appeared, which dialog showed and in which
// screen a row drag began. Off unless asked for (QT_LOGGING_RULES="orvalo.screens.debug=true"),
// so a tool driving the window from outside can tell where its clicks and keys led.
#pragma once

#include <QLoggingCategory>

namespace ui {

Q_DECLARE_LOGGING_CATEGORY(screenTrace)

}  // namespace ui
