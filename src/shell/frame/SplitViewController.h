// Two navigation stacks side by side, both shown (the wide layout's settings: the settings
// list beside the imported-library management). In the narrow layout it folds to its first
// column, as the settings shown there are one column, and it follows the window's layout from
// the start, whichever it was made in. In the wide layout it also folds while the two columns
// cannot both show their titles whole (ui::WholeTextWidth), and otherwise gives the first column
// the room its titles need. A page a row opened in the second column stays open as it folds,
// pushed over the first column's root, and goes back beside it when the window widens; the page
// the split opened with waits hidden instead.
#pragma once

#include <functional>
#include <vector>

#include "platform/NotificationCenter.h"
#include "ui/kit/Screen.h"

class QSplitter;

namespace ui {
class NavStack;
}

namespace shell {

class SplitViewController : public ui::Screen {
  Q_OBJECT
 public:
  // The second column is never narrower, whatever its page's titles ask.
  static constexpr int kMinimumDetailWidth = 320;

  // `makeDetail` makes the second column's first page, once the column first shows, and again
  // when the page a row opened there was closed in the one column.
  using DetailMaker = std::function<ui::NavStack*()>;
  SplitViewController(ui::NavStack* primary, DetailMaker makeDetail, QWidget* parent = nullptr);
  SplitViewController(ui::NavStack* primary, ui::NavStack* secondary, QWidget* parent = nullptr);
  ~SplitViewController() override;

  // The split around `widget` while it shows both columns; nullptr when there is none or it is
  // folded, where screens push onto their own stack as in any single column.
  static SplitViewController* showingTwoColumnsAround(const QWidget* widget);
  bool isFolded() const { return folded_; }

  ui::NavStack* primary() const { return primary_; }
  ui::NavStack* secondary() const { return secondary_; }
  // Keeps the first column and shows `secondary` in the second, as the page a row opened; the
  // stack it replaces is deleted later.
  void setSecondary(ui::NavStack* secondary);

 protected:
  std::vector<ui::Screen*> visibleChildScreens() const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Two fifths to the first column, or the room its titles need when that is more, until the
  // user moves the divider: the columns' size hints would otherwise decide (a long text beside
  // the list left the list a sliver).
  void keepProportions();
  // Shows one column or two, as the window's layout and the columns' titles ask.
  void fitColumns();
  void setFolded(bool folded);
  // The widths the list of the first column and the page beside it need for their titles whole.
  int listWidthNeeded() const;
  int detailWidthNeeded() const;
  void setUp();
  void replaceSecondary(ui::NavStack* secondary);

  QSplitter* splitter_;
  bool userSized_ = false;
  bool folded_ = false;
  // The second column shows a page a row opened, not the one the split was made with.
  bool detailChosen_ = false;
  DetailMaker makeDetail_;
  ui::NavStack* primary_;
  ui::NavStack* secondary_;
  platform::ObserverToken formFactorObserver_;
};

}  // namespace shell
