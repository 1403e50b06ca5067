// A tab container: a row of tab buttons over one NavStack per tab, with holders for quick
// buttons beside the tabs. Tapping the selected tab again reports a re-tap (the screens pop to
// their root on it); in picker mode the tabs are dimmed and inert.
#pragma once

#include <QButtonGroup>
#include <QStackedWidget>
#include <vector>

#include "ui/kit/NavStack.h"

class QHBoxLayout;
class QToolButton;

namespace ui {

class TabContainer : public Screen {
  Q_OBJECT
 public:
  explicit TabContainer(QWidget* parent = nullptr);

  // Adds a tab; its button is named "oTabBtn<index>". Returns the index.
  int addTab(const QString& title, NavStack* stack);
  void addQuickButton(QWidget* button);

  int count() const { return static_cast<int>(stacks_.size()); }
  int currentIndex() const { return current_; }
  NavStack* stack(int index) const;
  NavStack* currentStack() const { return stack(current_); }
  QToolButton* tabButton(int index) const;

  // Selects a tab as a tap would: the same tab again emits tabReselected.
  void tapTab(int index);
  void setCurrentIndex(int index, bool animated = false);

  // Dimmed tabs look disabled and ignore taps.
  void setTabsDimmed(bool dimmed);
  bool tabsDimmed() const { return dimmed_; }

 signals:
  void currentChanged(int index);
  void tabReselected(int index);

 protected:
  std::vector<Screen*> visibleChildScreens() const override;

 private:
  QButtonGroup buttons_;
  QHBoxLayout* tabRow_;
  QHBoxLayout* quickRow_;
  QStackedWidget* pages_;
  std::vector<NavStack*> stacks_;
  int current_ = -1;
  bool dimmed_ = false;
};

}  // namespace ui
