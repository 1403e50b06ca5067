// Small helpers the quick-function screens share.
#pragma once

#include <QString>

class QWidget;
class OvQuickFunctionItem;

namespace ui {
class PresentationHost;
}

namespace quickui {

// The presentation host `widget` is shown in; none when it is not in a window's host.
ui::PresentationHost* quickHostOf(QWidget& widget);
// The one-button dialog with `titleKey` and "IDS_BTN_OK".
void showQuickMessage(const char* titleKey);
// Starts recording the editing function's place and presents the library in that mode.
void presentQuickLocationEdit(QWidget& from);
// The image of a function's type on the list ("icon_quick_library" / "icon_quick_quick").
QString quickListIconName(const OvQuickFunctionItem& item);

}  // namespace quickui
