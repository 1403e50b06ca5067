// The wide layout's two columns keep two fifths of the width for the first whatever the second
// shows (a long text has a wide size hint), until the user moves the divider.
#include <gtest/gtest.h>

#include <QSplitter>
#include <QVBoxLayout>

#include "shell/FormFactor.h"
#include "shell/frame/SplitViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Screen.h"
#include "ui/kit/Settle.h"

namespace {

// Content that asks for `wanted` pixels of width but makes do with 50, as a long text that wraps.
class Wanting : public QWidget {
 public:
  explicit Wanting(int wanted) : wanted_(wanted) {}
  QSize sizeHint() const override { return {wanted_, 100}; }
  QSize minimumSizeHint() const override { return {50, 50}; }

 private:
  int wanted_;
};

ui::Screen* screenOf(int wanted) {
  auto* screen = new ui::Screen;
  auto* layout = new QVBoxLayout(screen);
  layout->addWidget(new Wanting(wanted));
  return screen;
}

TEST(SplitView, TheFirstColumnKeepsTwoFifthsUntilTheUserMovesTheDivider) {
  // Two columns are the wide layout's.
  shell::setPad(true);
  struct PhoneAgain {
    ~PhoneAgain() { shell::setPad(false); }
  } phoneAgain;
  shell::SplitViewController split(new ui::NavStack(screenOf(100)), new ui::NavStack(screenOf(100)));
  auto* splitter = split.findChild<QSplitter*>();
  ASSERT_TRUE(splitter);
  const auto firstShare = [&] { return double(split.primary()->width()) / double(split.width()); };
  for (const int width : {900, 1280, 640}) {
    SCOPED_TRACE(width);
    split.resize(width, 600);
    split.show();
    ui::settle();
    EXPECT_NEAR(firstShare(), 0.4, 0.02);
    // The second column replaced by one with a very wide size hint.
    split.setSecondary(new ui::NavStack(screenOf(4000)));
    ui::settle();
    EXPECT_NEAR(firstShare(), 0.4, 0.02);
  }
  // The user's own division stays when the second column changes.
  splitter->setSizes({150, split.width() - 150 - splitter->handleWidth()});
  emit splitter->splitterMoved(150, 1);
  split.setSecondary(new ui::NavStack(screenOf(4000)));
  ui::settle();
  EXPECT_EQ(split.primary()->width(), 150);
}

}  // namespace
