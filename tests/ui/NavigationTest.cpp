/*
 * Drives a navigation stack and a presentation host through pushes, pops, presents and dismissals,
 * and checks what the screens and the bar show for it. Screens that write their appearance hooks
 * into a shared log let a test compare the exact order of calls across several screens. Animated
 * changes are brought to their end with `ui::Anim::finishAll()`, and `uitest::drain()` comes
 * before checks that a removed screen is gone, because deletion is deferred. Other tests read the
 * bar's widgets by object name or sample pixels from a grab.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/kit/Anim.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/ImageStore.h"

namespace {

// Records its appearance hooks into a shared log as "<name>.<hook>".
class LoggingScreen : public ui::Screen {
 public:
  // The log is borrowed and must outlive the screen, so each test declares its `Log` before the
  // stack or host that holds the screens. The name doubles as the navigation title, which the bar
  // tests read back.
  LoggingScreen(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {
    navigationItem().title = QString::fromStdString(name_);
  }

 protected:
  void willAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
  void didAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void willDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void didDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

using Log = std::vector<std::string>;

// Runs a whole unanimated appearance on a container without showing its widget, so hook order can
// be tested with no window. Tests that check `isVisible()` call `show()` instead.
void appear(ui::Screen& s) {
  s.beginAppearanceTransition(true, false);
  s.endAppearanceTransition();
}

}  // namespace

TEST(NavStack, PushAndPopRunTheHooksOfBothScreensOnlyWhileShown) {
  Log log;
  auto* root = new LoggingScreen("root", &log);
  ui::NavStack stack(root);
  auto* second = new LoggingScreen("second", &log);
  stack.push(second, false);
  EXPECT_TRUE(log.empty()) << "a stack not on screen calls no hooks";

  appear(stack);
  // Only the top screen hears that the stack appeared; "root" lies below it and logs nothing.
  EXPECT_EQ(log, (Log{"second.willAppear", "second.didAppear"}));
  log.clear();

  auto* third = new LoggingScreen("third", &log);
  stack.push(third, true);
  // An animated push calls both "will" hooks at once and holds back both "did" hooks until the
  // animation ends, the leaving screen's before the arriving one's.
  EXPECT_EQ(log, (Log{"second.willDisappear", "third.willAppear"}));
  ui::Anim::finishAll();
  EXPECT_EQ(log, (Log{"second.willDisappear", "third.willAppear", "second.didDisappear",
                      "third.didAppear"}));
  EXPECT_TRUE(third->isVisibleScreen());
  EXPECT_FALSE(second->isVisibleScreen());
  log.clear();

  // The pointer returned is still alive here, since deletion waits for the event loop. `QPointer`
  // turns null once the screen is deleted, which a plain pointer could not show.
  QPointer<ui::Screen> popped = stack.pop(false);
  EXPECT_EQ(popped, third);
  EXPECT_EQ(log, (Log{"third.willDisappear", "second.willAppear", "third.didDisappear",
                      "second.didAppear"}));
  uitest::drain();
  EXPECT_TRUE(popped.isNull()) << "a popped screen is deleted later";
  EXPECT_EQ(stack.topScreen(), second);
}

TEST(NavStack, RootStaysAndPopToRootDeletesTheRest) {
  Log log;
  auto* root = new LoggingScreen("root", &log);
  ui::NavStack stack(root);
  appear(stack);
  // With only the root left, pop removes nothing and returns null.
  EXPECT_EQ(stack.pop(false), nullptr);
  QPointer<ui::Screen> a = new LoggingScreen("a", &log), b = new LoggingScreen("b", &log);
  stack.push(a, false);
  stack.push(b, false);
  log.clear();
  stack.popToRoot(false);
  EXPECT_EQ(log, (Log{"b.willDisappear", "root.willAppear", "b.didDisappear", "root.didAppear"}))
      << "screens between never appear";
  uitest::drain();
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(b.isNull());
  EXPECT_EQ(stack.count(), 1u);
}

TEST(NavStack, BarShowsTheTopTitleAndTheBackTitleOfTheScreenBelow) {
  Log log;
  auto* root = new LoggingScreen("Library", &log);
  // Differs from the title "Library" on purpose, so the check on the button's text proves that the
  // back title wins over the title.
  root->navigationItem().backTitle = QStringLiteral("Back");
  ui::NavStack stack(root);
  auto* back = uitest::child<QToolButton>(&stack, "oBackBtn");
  ASSERT_NE(back, nullptr);
  // This stack is never shown, so `isVisible()` would be false for every child; `isHidden()` tells
  // the button's own state.
  EXPECT_TRUE(back->isHidden());
  stack.push(new LoggingScreen("Albums", &log), false);
  EXPECT_FALSE(back->isHidden());
  EXPECT_TRUE(back->text().endsWith(QStringLiteral("Back")));
  EXPECT_EQ(uitest::child<QLabel>(&stack, "oNavigationTitleLbl")->text(), QStringLiteral("Albums"));
  back->click();
  EXPECT_EQ(stack.count(), 1u);
}

// The bar's background is the image "navi_back_white", drawn over the whole bar.
TEST(NavStack, TheBarIsDrawnFromItsBackgroundImage) {
  Log log;
  ui::NavStack stack(new LoggingScreen("Library", &log));
  stack.resize(375, 300);
  auto* bar = uitest::child<QWidget>(&stack, "oNavigationBar");
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(ui::ImageStore::exists(QStringLiteral("navi_back_white")));
  const QImage shown = bar->grab().toImage();
  const QImage image = ui::ImageStore::named(QStringLiteral("navi_back_white"), {64, 44}).toImage();
  const QColor ground = image.pixelColor(image.width() / 2, image.height() / 2);
  // The colour comparison only holds for an opaque pixel: a translucent one would blend with
  // whatever lies under the image in the grab.
  ASSERT_EQ(ground.alpha(), 255);
  // Points near two opposite corners and the middle of the top edge: an image drawn at its own
  // size or centred, not stretched over the bar, would miss some of them.
  for (const QPoint at : {QPoint(1, 1), QPoint(bar->width() / 2, 2), QPoint(bar->width() - 2, bar->height() - 2)})
    EXPECT_EQ(shown.pixelColor(at), ground) << at.x() << "," << at.y();
}

TEST(NavStack, AHiddenBarShowsForAScreenPushedWithItsBackButtonAndHidesAgainBelowIt) {
  Log log;
  ui::NavStack stack(new LoggingScreen("Now Playing", &log));
  stack.setBarHidden(true);
  stack.show();
  QWidget* bar = stack.bar();
  EXPECT_FALSE(bar->isVisible());
  // A screen that covers the window on its own keeps the bar hidden.
  stack.push(new LoggingScreen("Cover", &log), false);
  EXPECT_FALSE(bar->isVisible());
  auto* settings = new LoggingScreen("Playback", &log);
  // Set before the push, so the bar already shows when the screen arrives.
  settings->navigationItem().barWhenPushed = true;
  stack.push(settings, false);
  EXPECT_TRUE(bar->isVisible());
  auto* back = uitest::child<QToolButton>(&stack, "oBackBtn");
  ASSERT_TRUE(back->isVisible());
  back->click();
  // "Now Playing" and "Cover" remain. "Cover" does not ask for the bar, so it hides again, and the
  // stack's own hidden setting was never changed by showing it for one screen.
  EXPECT_EQ(stack.count(), 2u);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(stack.isBarHidden());
  // At the root the flag shows nothing: there is nowhere to go back to.
  stack.setStack({settings = new LoggingScreen("Root", &log)});
  settings->navigationItem().barWhenPushed = true;
  // The flag was set after the screen entered the stack, so the bar has to be asked to read it
  // again.
  stack.updateBar();
  EXPECT_FALSE(bar->isVisible());
}

TEST(NavStack, ATitleViewShowsWhileItsScreenIsOnTopAndGoesWithIt) {
  Log log;
  auto* root = new LoggingScreen("root", &log);
  QPointer<QLabel> title = new QLabel(QStringLiteral("Custom"));
  root->navigationItem().titleView = title.data();
  ui::NavStack stack(root);
  stack.show();
  EXPECT_TRUE(title->isVisible());
  EXPECT_FALSE(uitest::child<QLabel>(&stack, "oNavigationTitleLbl")->isVisible());
  stack.push(new LoggingScreen("next", &log), false);
  EXPECT_FALSE(title->isVisible());
  EXPECT_EQ(uitest::child<QLabel>(&stack, "oNavigationTitleLbl")->text(), QStringLiteral("next"));
  stack.pop(false);
  EXPECT_TRUE(title->isVisible());
  stack.setStack({new LoggingScreen("other", &log)});
  uitest::drain();
  EXPECT_TRUE(title.isNull()) << "deleted with its screen";
}

// The bar's buttons act on the actions the top screen gives now: as it asks for its bar again
// with actions made anew, as a screen with fewer or more actions comes on top, and back.
TEST(NavStack, TheBarsButtonsFollowTheTopScreensActionsAsTheyChange) {
  Log log;
  std::vector<std::string> fired;
  // Each action's object name is its text, and the bar's buttons are looked up by that same name.
  // The actions belong to the screen passed as `owner`. The slot copies `name`, as the loop
  // variable is gone by the time a button is clicked.
  const auto actions = [&](QObject* owner, std::vector<std::string> names) {
    QList<QAction*> list;
    for (const std::string& name : names) {
      auto* action = new QAction(QString::fromStdString(name), owner);
      action->setObjectName(QString::fromStdString(name));
      QObject::connect(action, &QAction::triggered, [&fired, name] { fired.push_back(name); });
      list << action;
    }
    return list;
  };
  auto* root = new LoggingScreen("root", &log);
  root->navigationItem().rightActions = actions(root, {"sort", "reload"});
  ui::NavStack stack(root);
  stack.show();
  // Sorted because child order need not be the order on the bar; left and right buttons are
  // therefore not told apart. `isVisibleTo` leaves out buttons hidden within the bar.
  const auto buttons = [&] {
    std::vector<std::string> shown;
    for (auto* b : stack.bar()->findChildren<QToolButton*>())
      if (b->isVisibleTo(stack.bar()) && b->objectName() != QStringLiteral("oBackBtn"))
        shown.push_back(b->objectName().toStdString());
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  // Clearing first makes the result belong to this click alone: a missing button gives an empty
  // list, and a leftover connection to an earlier action would add a second name.
  const auto click = [&](const char* name) {
    fired.clear();
    auto* b = uitest::child<QToolButton>(stack.bar(), name);
    if (b) b->click();
    return fired;
  };
  uitest::drain();
  EXPECT_EQ(buttons(), (std::vector<std::string>{"reload", "sort"}));
  // Asked again with new actions, as a screen does when it appears.
  root->navigationItem().rightActions = actions(root, {"edit"});
  root->navigationItemChanged();
  uitest::drain();
  EXPECT_EQ(buttons(), (std::vector<std::string>{"edit"}));
  EXPECT_EQ(click("edit"), (std::vector<std::string>{"edit"}));
  auto* next = new LoggingScreen("next", &log);
  next->navigationItem().rightActions = actions(next, {"close", "done", "more"});
  next->navigationItem().leftActions = actions(next, {"cancel"});
  stack.push(next, false);
  uitest::drain();
  // From one button to four, on both sides; the pop below goes from four back to one, so surplus
  // buttons must disappear too.
  EXPECT_EQ(buttons(), (std::vector<std::string>{"cancel", "close", "done", "more"}));
  EXPECT_EQ(click("more"), (std::vector<std::string>{"more"}));
  EXPECT_EQ(click("cancel"), (std::vector<std::string>{"cancel"}));
  stack.pop(false);
  uitest::drain();
  EXPECT_EQ(buttons(), (std::vector<std::string>{"edit"}));
  EXPECT_EQ(click("edit"), (std::vector<std::string>{"edit"}));
}

TEST(PresentationHost, PresentCoversTheTopAndDismissUncoversIt) {
  Log log;
  ui::PresentationHost host;
  host.resize(375, 667);
  host.setRoot(new LoggingScreen("root", &log));
  appear(host);
  log.clear();

  host.present(new LoggingScreen("modal", &log), true);
  ui::Anim::finishAll();
  QPointer<ui::Screen> nested = new LoggingScreen("nested", &log);
  host.present(nested, false);
  EXPECT_EQ(log, (Log{"root.willDisappear", "modal.willAppear", "root.didDisappear",
                      "modal.didAppear", "modal.willDisappear", "nested.willAppear",
                      "modal.didDisappear", "nested.didAppear"}));
  EXPECT_EQ(nested->geometry(), host.rect());
  log.clear();

  bool completed = false;
  // Only the topmost screen, "nested", goes. The completion waits for the animation's end, and
  // "modal" stays as the one presented screen.
  host.dismiss(true, [&] { completed = true; });
  EXPECT_FALSE(completed);
  ui::Anim::finishAll();
  EXPECT_TRUE(completed);
  EXPECT_EQ(log, (Log{"nested.willDisappear", "modal.willAppear", "nested.didDisappear",
                      "modal.didAppear"}));
  uitest::drain();
  EXPECT_TRUE(nested.isNull());
  EXPECT_EQ(host.presented().size(), 1u);
}

TEST(PresentationHost, APresentedScreenHidesTheContentUnderIt) {
  Log log;
  ui::PresentationHost host;
  host.resize(200, 300);
  auto* root = new LoggingScreen("root", &log);
  // Red marks the root's own background, so the pixel at the centre of the 200 by 300 host tells
  // whether the root shows through.
  QPalette red = root->palette();
  red.setColor(QPalette::Window, Qt::red);
  root->setPalette(red);
  host.setRoot(root);
  host.show();
  EXPECT_EQ(host.grab().toImage().pixelColor(100, 150), QColor(Qt::red));
  // Unanimated, so the grab below sees the final state and not a screen still sliding or fading
  // in.
  host.present(new LoggingScreen("modal", &log), false);
  EXPECT_NE(host.grab().toImage().pixelColor(100, 150), QColor(Qt::red));
}
