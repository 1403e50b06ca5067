// Two navigation stacks side by side, both shown (the wide layout's settings: the settings
// list beside the imported-library management).
#pragma once

#include <vector>

#include "ui/kit/Screen.h"

class QSplitter;

namespace ui {
class NavStack;
}

namespace shell {

class SplitViewController : public ui::Screen {
  Q_OBJECT
 public:
  SplitViewController(ui::NavStack* primary, ui::NavStack* secondary, QWidget* parent = nullptr);

  ui::NavStack* primary() const { return primary_; }
  ui::NavStack* secondary() const { return secondary_; }
  // Keeps the first column and shows `secondary` in the second; the stack it replaces is
  // deleted later.
  void setSecondary(ui::NavStack* secondary);

 protected:
  std::vector<ui::Screen*> visibleChildScreens() const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Two fifths to the first column until the user moves the divider: the columns' size hints
  // would otherwise decide (a long text beside the list left the list a sliver).
  void keepProportions();

  QSplitter* splitter_;
  bool userSized_ = false;
  ui::NavStack* primary_;
  ui::NavStack* secondary_;
};

}  // namespace shell
