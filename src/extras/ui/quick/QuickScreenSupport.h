// Small helpers the quick-function screens share.
#pragma once

#include <QString>

#include "ui/kit/Screen.h"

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
// What the user sees while recording a function's place: the library in its recording mode (in
// a navigation stack of its own, bar hidden), over the whole window.
class QuickLocationEditScreen : public ui::Screen {
  Q_OBJECT
 public:
  explicit QuickLocationEditScreen(ui::Screen* library, QWidget* parent = nullptr);
  ui::Screen* library() const { return library_; }

 protected:
  std::vector<ui::Screen*> visibleChildScreens() const override { return {library_}; }

 private:
  ui::Screen* library_;
};

// Starts recording the editing function's place and presents the library in that mode.
void presentQuickLocationEdit(QWidget& from);
// The image of a function's type on the list ("icon_quick_library" / "icon_quick_quick").
QString quickListIconName(const OvQuickFunctionItem& item);

}  // namespace quickui
