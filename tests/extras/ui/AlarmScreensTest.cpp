// The alarm screens headless: what the management screen shows and does with the stored
// records and the manager, the edit screen's picker and song choice, and the alarm screen's
// countdown, slide, self-closing and background notification, on a clock and a scheduler the
// tests drive.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "extras/AlarmTestSupport.h"
#include "extras/ui/alarm/AlarmLayout.h"
#include "extras/ui/alarm/AlarmScreens.h"
#include "extras/ui/alarm/AlarmTimePicker.h"
#include "extras/ui/alarm/AlarmViewController.h"
#include "extras/ui/alarm/OvEditAlermViewController.h"
#include "extras/ui/alarm/OvManageAlarmViewController.h"
#include "fakes/ManualScheduler.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/UserNotificationCenter.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/controls/TickerLabel.h"
#include <QKeyEvent>
#include "shell/content/ViewTypeFactory.h"
#include "ui/QtTestEnvironment.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/TypeScale.h"

using namespace alarmui;
using namespace std::chrono;

namespace {

// Exercises the alarm UI in three layers. Plain tests call the layout and picker functions
// directly; AlarmScreen builds the alarm screen alone; AlarmSettings puts the management and edit
// screens in a navigation stack under a presentation host. Both fixtures take their alarm manager
// from an AlarmRig, whose clock moves only when a test advances it, and the screens save through
// the shared PreferenceManager. A typical test starts the manager or stores records, opens a
// screen, moves time or sends input, lets the UI settle and then checks labels, records and
// delegate calls. The environment registers during static initialization, before GoogleTest runs
// the tests.
const auto* const kAlarmUiEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_extras_tests", {.instantAnimations = true, .english = true}));

TEST(AlarmLayout, TextsButtonsPickerAndSlide) {
  // Remaining time is rounded up to a whole second, so the text reaches zero only when no time is
  // left: 3725.2 s becomes 3726 s, which is 1 h 2 min 6 s, and 0.01 s still shows one second. A
  // negative remainder is shown as zero.
  const std::pair<double, const char*> countdowns[] = {
      {3725.2, "01:02:06"}, {0, "00:00:00"}, {0.01, "00:00:01"}, {59.5, "00:01:00"}, {-3, "00:00:00"}, {86399, "23:59:59"}};
  for (const auto& [seconds, text] : countdowns) EXPECT_EQ(countdownText(seconds), text) << seconds;
  // The two texts pad differently: the alarm's hour has no leading zero, while the off timer pads
  // both parts.
  EXPECT_EQ(alarmTimeText(7, 0), "7:00");
  EXPECT_EQ(offTimerTimeText(0, 5), "00:05");

  // The start button: a song source of 0 or 1 for the alarm, or the off timer on.
  struct Start {
    std::optional<AlarmItemData> alarm;
    std::optional<OffTimerItemData> offTimer;
    bool enabled;
  };
  // AlarmItemData takes hour, minute, song source, song id and the enabled flag; OffTimerItemData
  // takes hour, minute and the flag. The third row shows that an enabled alarm with a song id is
  // still refused when its source is 2, and the sixth that a running off timer makes up for an
  // alarm without a song. A missing record counts as switched off.
  const Start starts[] = {
      {AlarmItemData(7, 0, -1, 0, false), OffTimerItemData(0, 5, false), false},
      {AlarmItemData(7, 0, -1, 0, true), OffTimerItemData(0, 5, false), false},
      {AlarmItemData(7, 0, 2, 9, true), OffTimerItemData(0, 5, false), false},
      {AlarmItemData(7, 0, 0, 9, true), OffTimerItemData(0, 5, false), true},
      {AlarmItemData(7, 0, 1, 9, true), std::nullopt, true},
      {AlarmItemData(7, 0, -1, 0, true), OffTimerItemData(0, 5, true), true},
      {std::nullopt, std::nullopt, false},
  };
  for (size_t i = 0; i < std::size(starts); ++i)
    EXPECT_EQ(isStartEnabled(starts[i].alarm, starts[i].offTimer), starts[i].enabled) << i;

  // Alone, the start button is centred: (375 - 140) / 2 = 117.5, rounded to 118. With the resume
  // button beside it, each keeps 27 from its own side, and two buttons of 140 leave 41 between
  // them.
  EXPECT_EQ(manageButtons(375, 140, false).startLeft, 118);
  EXPECT_FALSE(manageButtons(375, 140, false).resumeRight);
  EXPECT_EQ(manageButtons(375, 140, true).startLeft, 27);
  EXPECT_EQ(manageButtons(375, 140, true).resumeRight, 27);

  // In off-timer mode a minute row stands for five minutes, so 12 rows cover 0 to 55 and row 3 is
  // 15. Row and minute must convert both ways, or the editor would open on a different row from
  // the one it stored.
  AlarmPickerModel timer{.alarmMode = false};
  EXPECT_EQ(timer.numberOfRows(2), 12);
  EXPECT_EQ(timer.minuteForRow(3), 15);
  EXPECT_EQ(timer.rowText(3, 2), "15");
  EXPECT_EQ(timer.rowForMinute(15), 3);
  // The default mode is the alarm's, with one row per minute. Row 60 is one past the end and gives
  // an empty text rather than a number.
  AlarmPickerModel alarm;
  EXPECT_EQ(alarm.numberOfRows(0), 24);
  EXPECT_EQ(alarm.numberOfRows(2), 60);
  EXPECT_EQ(alarm.rowText(5, 2), "05");
  EXPECT_EQ(alarm.rowText(60, 2), "");

  // A 375-point phone in portrait unlocks from 150 to the right; leftward drags move a third.
  EXPECT_DOUBLE_EQ(unlockThreshold(375, 667, false), 150);
  EXPECT_DOUBLE_EQ(unlockThreshold(1024, 768, true), 192);
  // Rightward drags move the content one to one. Leftward ones are divided by three and rounded to
  // the nearest whole number: -32 / 3 is about -10.67, which gives -11.
  EXPECT_EQ(slideOffset(149), 149);
  EXPECT_EQ(slideOffset(-90), -30);
  EXPECT_EQ(slideOffset(-32), -11);
}

// A notification centre that says whether it is authorized and records what it was given.
struct RecordingNotifications : platform::UserNotificationCenter {
  // Read anew at each settings request, so a test can change it between two runs of the same
  // screen.
  bool authorized = true;
  std::vector<std::string> bodies;
  // Answers before returning, so whatever the screen does with the answer has happened by the time
  // the test looks at the recorded bodies.
  void getNotificationSettings(std::function<void(bool)> handler) override { handler(authorized); }
  void addNotificationRequest(const std::string&, const std::string&, const std::string& body,
                              std::function<void(bool)> handler) override {
    bodies.push_back(body);
    if (handler) handler(true);
  }
};

// Keeps both unlock callbacks in one list, so that a comparison checks their order and also that
// neither came twice.
struct UnlockLog : AlarmViewControllerDelegate {
  std::vector<std::string> calls;
  void alarmViewControllerWillUnlock(AlarmViewController&) override { calls.push_back("will"); }
  void alarmViewControllerDidUnlock(AlarmViewController&) override { calls.push_back("did"); }
};

// Runs the alarm screen without a navigation stack. The main scheduler and the notification centre
// are process-wide, so the fixture installs its own for each test and takes them out again
// afterwards.
class AlarmScreen : public ::testing::Test {
 protected:
  AlarmScreen() {
    ui::Scheduler::setMain(&scheduler);
    platform::UserNotificationCenter::install(notifications);
  }
  // The screen goes first, while the scheduler, manager and delegate it was given still exist.
  // Settling then lets pending UI work run before the global scheduler is removed; the members
  // themselves are destroyed only after this body.
  ~AlarmScreen() override {
    view.reset();
    ui::settle();
    ui::Scheduler::setMain(nullptr);
    platform::UserNotificationCenter::install(nullptr);
  }
  // Builds a new screen and takes it through a complete appearance without opening a window. The
  // delegate is set before the appearance because the screen may unlock while appearing, and those
  // calls would otherwise be missed. When a screen from an earlier call exists, the new one is
  // constructed before the old one is deleted.
  AlarmViewController& show(int width = 375, int height = 667) {
    view = std::make_unique<AlarmViewController>(*rig.manager, &scheduler);
    view->setDelegate(&log);
    view->resize(width, height);
    view->beginAppearanceTransition(true, false);
    view->endAppearanceTransition();
    return *view;
  }
  // Makes a horizontal slide with one move halfway. Only toX - fromX matters for the outcome, so
  // drag(20, 169) is a slide of 149.
  void drag(int fromX, int toX) {
    view->touchBegan({fromX, 300});
    view->touchMoved({(fromX + toX) / 2, 300});
    view->touchEnded({toX, 300});
  }

  // Declared ahead of the screen, as are the rig and the log, so that they outlive it.
  ManualScheduler scheduler;
  alarmtest::AlarmRig rig;
  std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
  UnlockLog log;
  std::unique_ptr<AlarmViewController> view;
};

TEST_F(AlarmScreen, CountsDownAndClosesWhenTheOffTimerEndsWithNoAlarmLeft) {
  ASSERT_TRUE(rig.manager->startWithAlarmItemData(std::nullopt, OffTimerItemData(1, 5, true)));
  // The timer runs 1 h 5 min, or 3900 s. Advancing by 174.8 s leaves 3725.2 s, a fraction that
  // shows the label rounding up to 01:02:06.
  rig.clock.advance(milliseconds(3900'000 - 3725'200));
  AlarmViewController& screen = show();
  EXPECT_FALSE(screen.isAlarmShown());
  EXPECT_TRUE(screen.isOffTimerShown());
  EXPECT_EQ(screen.oOffTimerTimeLbl()->text(), "01:02:06");
  rig.clock.advance(seconds(6));
  // Moving the clock does not redraw the label; the screen's periodic tick on the scheduler does.
  // After six more seconds 3719.2 s remain, shown as 3720 s, which is 01:02:00.
  scheduler.advance(milliseconds(100));
  EXPECT_EQ(screen.oOffTimerTimeLbl()->text(), "01:02:00");
  // This goes 0.8 s past the end. The scheduler is not advanced here, so the final text and the
  // closing come from the timer ending, not from another tick.
  rig.clock.advance(milliseconds(3720'000));
  EXPECT_EQ(screen.oOffTimerTimeLbl()->text(), "00:00:00");
  EXPECT_FALSE(screen.isCountdownRunning());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"will", "did"}));
}

// With an alarm set, the end of the off timer must not close the screen, nor may the alarm's own
// start: the user still needs the screen to stop the sound. The two advances of 10 and 20 minutes
// together reach 6:30.
TEST_F(AlarmScreen, StaysWhileTheAlarmIsArmedOrSounding) {
  ASSERT_TRUE(rig.manager->startWithAlarmItemData(AlarmItemData(6, 30, 1, 42, true), OffTimerItemData(0, 10, true)));
  AlarmViewController& screen = show();
  EXPECT_TRUE(screen.isAlarmShown());
  EXPECT_EQ(screen.oAlarmTimeLbl()->text(), "6:30");
  rig.clock.advance(minutes(10));  // the off timer ends; the alarm is still armed
  EXPECT_TRUE(log.calls.empty());
  rig.clock.advance(minutes(20));  // the alarm sounds
  EXPECT_TRUE(rig.manager->isAlarmPlaying());
  EXPECT_TRUE(log.calls.empty());
  // A time-zone change renders the same date anew.
  rig.clock.setTimeZoneId("Asia/Tokyo");
  // The screen polls for a changed zone, so one full check interval has to pass on the scheduler.
  // The alarm's instant stays the same and only its rendering moves, here by eight hours from 6:30
  // to 14:30.
  scheduler.advance(milliseconds(AlarmViewController::kTimeZoneCheckMs));
  EXPECT_EQ(screen.oAlarmTimeLbl()->text(), "14:30");
}

// The timer ends before the screen exists, so the screen cannot have been told of it. It has to
// look at the manager's state while appearing, or it would stay open with nothing left to wait
// for.
TEST_F(AlarmScreen, AppearingAfterTheOffTimerEndedClosesAtOnce) {
  ASSERT_TRUE(rig.manager->startWithAlarmItemData(std::nullopt, OffTimerItemData(0, 5, true)));
  rig.clock.advance(minutes(5));
  show();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"will", "did"}));
}

// The whole screen, its dark ground with it, is transparent until it has appeared and then fades in.
TEST_F(AlarmScreen, TheWholeScreenFadesInAsItAppears) {
  ASSERT_TRUE(rig.manager->startWithAlarmItemData(std::nullopt, OffTimerItemData(0, 5, true)));
  QWidget under;  // a window draws its own background; the screen stands over what it covers
  view = std::make_unique<AlarmViewController>(*rig.manager, &scheduler, &under);
  view->setDelegate(&log);
  view->resize(375, 667);
  // Renders the screen into a transparent image and returns the alpha near a corner, where the
  // ground is expected to show. DrawChildren without DrawWindowBackground keeps the widget's
  // default background out of the picture, which would otherwise make the pixel opaque.
  auto groundAlpha = [this] {
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(2, 2).alpha();
  };
  // Only the first half of the appearance is done here, which is the moment when an opaque ground
  // would flash up before the fade.
  view->beginAppearanceTransition(true, false);
  EXPECT_EQ(groundAlpha(), 0) << "the ground shows before the screen has appeared";
  view->endAppearanceTransition();
  ui::settle();
  EXPECT_EQ(groundAlpha(), 255);
  EXPECT_TRUE(log.calls.empty());
  // The screen is a child of the local widget, which deletes its children when it goes out of
  // scope. Releasing the screen here keeps the fixture's pointer from deleting it a second time.
  view.reset();
}

TEST_F(AlarmScreen, SlideUnlocksOnlyFarEnoughToTheRight) {
  ASSERT_TRUE(rig.manager->startWithAlarmItemData(std::nullopt, OffTimerItemData(0, 5, true)));
  AlarmViewController& screen = show(375, 667);
  // The finger moves by -90, which shifts the content by -30 while dragging; on release it returns
  // to 0. The explicit touches below stop halfway to see that shift, which this helper passes
  // over.
  drag(20, -70);  // leftward: a third, never unlocks
  EXPECT_EQ(screen.subContentsViewLeft(), 0);
  EXPECT_TRUE(log.calls.empty());
  screen.touchBegan({20, 300});
  screen.touchMoved({-70, 300});
  EXPECT_EQ(screen.subContentsViewLeft(), -30);
  screen.touchCancelled();
  EXPECT_EQ(screen.subContentsViewLeft(), 0);
  drag(20, 169);  // 149: back
  EXPECT_EQ(screen.subContentsViewLeft(), 0);
  EXPECT_DOUBLE_EQ(screen.backgroundOpacity(), 1);
  EXPECT_TRUE(log.calls.empty());
  // The threshold itself unlocks: 149 springs back and 150 is enough. The content then leaves by
  // the full screen width of 375 and the background has faded out.
  drag(20, 170);  // 150: unlocked
  EXPECT_EQ(screen.subContentsViewLeft(), 375);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"will", "did"}));
  EXPECT_DOUBLE_EQ(screen.backgroundOpacity(), 0);
}

// At a phone's size and the desktop window's, nothing but the slide stands on the screen: a drag
// of the mouse across it stops the sounding alarm.
TEST_F(AlarmScreen, AMouseDragAcrossTheScreenStopsTheSoundingAlarm) {
  for (const QSize size : {QSize(375, 667), QSize(1066, 667)}) {
    SCOPED_TRACE(size.width());
    log.calls.clear();
    ASSERT_TRUE(rig.manager->startWithAlarmItemData(AlarmItemData(6, 30, 1, 42, true), std::nullopt));
    // Going to the manager's own alarm date works in both rounds, although the second round starts
    // with the clock already at 6:30.
    rig.clock.advanceTo(*rig.manager->alarmDate());
    ASSERT_TRUE(rig.manager->isAlarmPlaying());
    AlarmViewController& screen = show(size.width(), size.height());
    screen.show();  // laid out as a window lays it out
    ui::settle();
    // A button would take the press for itself, and a slide starting on it would never reach the
    // screen.
    EXPECT_TRUE(screen.findChildren<QAbstractButton*>().empty()) << "a button stands on the alarm screen";
    const QPoint from(20, size.height() / 2);
    // Two thirds of the width, 250 on the phone and 710 on the desktop window, starting from x =
    // 20 so that the end still lies inside the screen.
    const QPoint to = from + QPoint(size.width() * 2 / 3, 0);
    const std::pair<QEvent::Type, QPoint> steps[] = {
        {QEvent::MouseButtonPress, from}, {QEvent::MouseMove, (from + to) / 2}, {QEvent::MouseButtonRelease, to}};
    // Each event goes to the widget under the pointer, in that widget's own coordinates, as a real
    // mouse event would. When a child ignores it, Qt passes it on to the parent, so the test also
    // fails if a label on the way swallows the drag.
    for (const auto& [type, at] : steps) {
      QWidget* hit = screen.childAt(at);
      QWidget* target = hit ? hit : &screen;
      const QPointF local = target->mapFrom(&screen, at);
      // The button that caused the event and the buttons still held are separate arguments: on
      // release the left button is the cause, but none is held any more.
      QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    }
    ui::settle();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"will", "did"}));
    // Ends this round's alarm so that the next size starts from a stopped manager.
    rig.manager->stop();
  }
}

// The window's Escape goes back by dismissing what is presented: over the sounding alarm the
// screen claims the key, so Escape stops the alarm rather than hiding the screen.
TEST_F(AlarmScreen, EscapeIsClaimedFromTheWindowsBackKeyAndStops) {
  ASSERT_TRUE(rig.manager->startWithAlarmItemData(AlarmItemData(6, 30, 1, 42, true), std::nullopt));
  rig.clock.advanceTo(*rig.manager->alarmDate());
  AlarmViewController& screen = show();
  QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
  // A Qt event is created accepted. Ignoring it first means that only the screen's handling can
  // make the check below true.
  override.ignore();
  // Qt offers a key as ShortcutOverride before it matches shortcuts. Accepting it makes the key
  // arrive as an ordinary key press instead of triggering the window's shortcut.
  QApplication::sendEvent(&screen, &override);
  EXPECT_TRUE(override.isAccepted());
  QKeyEvent other(QEvent::ShortcutOverride, Qt::Key_Left, Qt::AltModifier);
  other.ignore();
  QApplication::sendEvent(&screen, &other);
  EXPECT_FALSE(other.isAccepted()) << "other keys stay the window's";
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&screen, &escape);
  ui::settle();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"will", "did"}));
}

// Leaving the foreground pauses the running timer and closes the screen whether or not
// notifications are allowed; the permission decides only whether the user is told. The second
// round starts from the paused manager left by the first, and that start must succeed too.
TEST_F(AlarmScreen, GoingToTheBackgroundNotifiesWhenAuthorizedAndClosesEitherWay) {
  for (bool authorized : {true, false}) {
    notifications->authorized = authorized;
    notifications->bodies.clear();
    log.calls.clear();
    ASSERT_TRUE(rig.manager->startWithAlarmItemData(std::nullopt, OffTimerItemData(0, 30, true)));
    show();
    platform::NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(rig.manager->isPause());
    EXPECT_EQ(notifications->bodies.size(), authorized ? 1u : 0u);
    if (authorized) {
      EXPECT_NE(notifications->bodies[0].find("paused"), std::string::npos);
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"will", "did"}));
    // Takes the first screen through its disappearance, since it stays alive until the next
    // round's show() replaces it.
    view->beginAppearanceTransition(false, false);
    view->endAppearanceTransition();
  }
}

// The management and edit screens in a list container inside a window-wide presentation host.
class AlarmSettings : public ::testing::Test {
 protected:
  // Order matters here. The alarm screens are registered first, and then the maker for the
  // management screen is replaced so that it uses the rig's manager. Both must precede the list
  // container, which creates its content through that maker. The content is fetched last, once the
  // appearance has settled.
  AlarmSettings() {
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
    registerAlarmScreens();
    shell::overrideContentScreenMaker(ViewTypeManageAlarm, [this] {
      return static_cast<shell::ContentScreen*>(new OvManageAlarmViewController(rig.manager.get()));
    });
    host = new ui::PresentationHost(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    auto* list = new shell::ListContainerViewController(ViewTypeManageAlarm);
    stack = new shell::RotateNavigationController(list);
    host->setRoot(stack);
    stack->beginAppearanceTransition(true, false);
    stack->endAppearanceTransition();
    ui::settle();
    manage = dynamic_cast<OvManageAlarmViewController*>(list->contentVC());
  }
  // The replaced maker captures this fixture and dialogs point at its window, so both globals are
  // cleared before the members go.
  ~AlarmSettings() override {
    shell::overrideContentScreenMaker(ViewTypeManageAlarm, nullptr);
    DialogBaseView::setHostWindow(nullptr);
    ui::settle();
  }
  // Finds dialogs anywhere in the window and leaves out dismissed ones, which can remain in the
  // widget tree for a while after closing.
  std::vector<OKCancelDialogView*> dialogs() {
    std::vector<OKCancelDialogView*> shown;
    for (auto* d : window.findChildren<OKCancelDialogView*>())
      if (!d->isDisimised()) shown.push_back(d);
    return shown;
  }
  // Opens the alarm editor for true and the off-timer editor for false, as the edit buttons do,
  // and digs the editor out of the list container on top of the stack. Returns null when something
  // else is on top, so callers check the result before using it.
  OvEditAlermViewController* openEditor(bool alarm) {
    manage->buttonDidEdit(alarm);
    ui::settle();
    auto* top = dynamic_cast<shell::ListContainerViewController*>(stack->topScreen());
    return top ? dynamic_cast<OvEditAlermViewController*>(top->contentVC()) : nullptr;
  }

  alarmtest::AlarmRig rig;
  // Declared after the rig and therefore destroyed before it, so the screens inside the window go
  // while their manager still exists. The pointers below are borrowed from the window's widget
  // tree.
  QWidget window;
  ui::PresentationHost* host;
  shell::RotateNavigationController* stack;
  OvManageAlarmViewController* manage = nullptr;
};

TEST_F(AlarmSettings, FreshInstallShowsTheDefaultsSwitchedOffWithStartDisabled) {
  ASSERT_NE(manage, nullptr);
  EXPECT_EQ(manage->oAlarmTimeLbl()->text(), "7:00");
  EXPECT_EQ(manage->oTimerTimeLbl()->text(), "00:05");
  EXPECT_FALSE(manage->oAlarmSwitch()->isChecked());
  EXPECT_FALSE(manage->oTimerSwitch()->isChecked());
  EXPECT_EQ(manage->alarmIconName(), "btn_alarm_off");
  EXPECT_FALSE(manage->oStartBtn()->isEnabled());
  EXPECT_TRUE(manage->oResumeBtn()->isHidden());
  // The defaults are stored.
  EXPECT_EQ(AlarmItemData::stored(PreferenceManager::sharedManager()), AlarmItemData(7, 0, -1, 0, false));
  EXPECT_EQ(OffTimerItemData::stored(PreferenceManager::sharedManager()), OffTimerItemData(0, 5, false));

  // The alarm on without a song leaves start disabled; the off timer on enables it.
  manage->oAlarmSwitch()->click();
  EXPECT_TRUE(AlarmItemData::stored(PreferenceManager::sharedManager())->enabled());
  EXPECT_EQ(manage->alarmIconName(), "btn_alarm_on");
  EXPECT_FALSE(manage->oStartBtn()->isEnabled());
  manage->oTimerSwitch()->click();
  EXPECT_TRUE(manage->oStartBtn()->isEnabled());
}

TEST_F(AlarmSettings, RefusedStartShowsTheDialogAndRunsNothing) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  // An off timer that is on but lasts 0:00 passes the rule for enabling the button, so the refusal
  // has to come from the start itself.
  OffTimerItemData::store(prefs, OffTimerItemData(0, 0, true));
  AlarmItemData::store(prefs, AlarmItemData(7, 0, -1, 0, false));
  manage->buttonDidStart();  // it reads the stored records, as the button does
  ui::settle();
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_FALSE(rig.manager->isOffTimerRunning());
  EXPECT_TRUE(host->presented().empty());
}

TEST_F(AlarmSettings, StartPresentsTheAlarmScreenAndUnlockingPausesForResume) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  AlarmItemData::store(prefs, AlarmItemData(7, 0, 1, 42, true));
  OffTimerItemData::store(prefs, OffTimerItemData(1, 0, true));
  manage->buttonDidStart();
  ui::settle();
  ASSERT_EQ(host->presented().size(), 1u);
  auto* screen = dynamic_cast<AlarmViewController*>(host->presented().back());
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(rig.manager->isAlarmRunning());
  EXPECT_TRUE(rig.manager->isOffTimerRunning());

  rig.clock.advance(minutes(10));
  // Escape goes straight to the alarm screen as a key press and unlocks it like a slide. Of the
  // 3600 s of the off timer, 600 have passed, so pausing keeps 3000 for the resume button.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(screen, &escape);
  ui::settle();
  EXPECT_TRUE(host->presented().empty());
  EXPECT_TRUE(rig.manager->isPause());  // the off timer ran: paused, not stopped
  EXPECT_DOUBLE_EQ(rig.manager->remainingOffTimerTimeInterval(), 3000);
  EXPECT_FALSE(manage->oResumeBtn()->isHidden());

  // Resuming presents an alarm screen again and hides the button, as nothing is paused any more.
  manage->oResumeBtn()->click();
  ui::settle();
  EXPECT_EQ(host->presented().size(), 1u);
  EXPECT_TRUE(rig.manager->isOffTimerRunning());
  EXPECT_TRUE(manage->oResumeBtn()->isHidden());
}

TEST_F(AlarmSettings, OffTimerEditorStoresEveryFifthMinute) {
  OvEditAlermViewController* edit = openEditor(false);
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->alarmMode());
  EXPECT_TRUE(edit->oMusicView()->isHidden());
  AlarmTimePicker* picker = edit->oPickerView();
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  EXPECT_EQ(picker->selectedRowInComponent(2), 1);  // 00:05
  // The moves are relative to the column's current row, so the test does not depend on how list
  // rows are numbered. Minutes go from row 1 to row 3, which is 15, and with one hour that makes
  // 3600 + 900 = 4500 s.
  picker->column(0)->setCurrentRow(picker->column(0)->currentRow() + 1);  // a user's choice: 1 hour
  picker->column(2)->setCurrentRow(picker->column(2)->currentRow() + 2);  // row 3
  const auto stored = OffTimerItemData::stored(PreferenceManager::sharedManager());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->hour(), 1);
  EXPECT_EQ(stored->minute(), 15);
  EXPECT_DOUBLE_EQ(stored->timeInterval(), 4500);
}

// The chosen row of each column lies on the band, its number in the label colour as every other.
TEST_F(AlarmSettings, ThePickersChosenNumberIsInTheLabelColour) {
  // The window is shown so that the columns get their real size and the chosen row has an area to
  // sample.
  window.show();
  OvEditAlermViewController* edit = openEditor(true);
  ASSERT_NE(edit, nullptr);
  ui::settle();
  // Components 0 and 2 are the number columns; 1 and 3 hold the unit labels.
  for (int component : {0, 2}) {
    SCOPED_TRACE(component);
    QListWidget* column = edit->oPickerView()->column(component);
    const QRect chosen = column->visualItemRect(column->currentItem());
    ASSERT_FALSE(chosen.isEmpty());
    const QImage image = column->viewport()->grab().toImage();
    int ink = 0, coloured = 0;
    for (int y = chosen.top(); y <= chosen.bottom(); ++y)
      for (int x = chosen.left(); x <= chosen.right(); ++x) {
        // The grabbed image can have more pixels than the viewport has points on a high-density
        // display, so the coordinates are scaled before sampling.
        const QColor c = image.pixelColor(x * image.width() / column->viewport()->width(),
                                          y * image.height() / column->viewport()->height());
        if (c.lightness() > 150) continue;  // the band and the edges of the glyphs
        ++ink;
        // Counts pixels that are clearly bluer than red, as a highlight colour would make them.
        if (c.blue() - c.red() > 60) ++coloured;
      }
    // Without enough dark pixels the colour check would pass on an empty row, so a drawn number is
    // required first.
    EXPECT_GT(ink, 20) << "no number drawn on the chosen row";
    EXPECT_EQ(coloured, 0) << "of " << ink;
  }
}

// The picker's four columns: the numbers 50 wide, each unit as wide as its text at 14, rows of 43.
TEST_F(AlarmSettings, ThePickerColumnsHaveTheirWidths) {
  window.show();
  for (const bool alarm : {true, false}) {
    SCOPED_TRACE(alarm ? "alarm" : "off timer");
    OvEditAlermViewController* edit = openEditor(alarm);
    ASSERT_NE(edit, nullptr);
    ui::settle();
    AlarmTimePicker* picker = edit->oPickerView();
    const QFontMetricsF unit(ui::TypeScale::font(14));
    for (int component : {0, 2}) {
      QListWidget* column = picker->column(component);
      EXPECT_EQ(column->width(), 50) << "component " << component;
      EXPECT_EQ(column->visualItemRect(column->currentItem()).height(), 43) << "component " << component;
    }
    const QString units[] = {edit->unitHourString(), edit->unitMinuteString()};
    // Label widths are whole pixels, so the measured text width is rounded up; rounding down could
    // cut off the last letter.
    EXPECT_EQ(picker->unitLabel(1)->width(), int(std::ceil(unit.horizontalAdvance(units[0]))));
    EXPECT_EQ(picker->unitLabel(3)->width(), int(std::ceil(unit.horizontalAdvance(units[1]))));
    // Goes back to the management screen, from which the next round opens its editor.
    stack->pop(false);
    ui::settle();
  }
}

// The wheel over a picker column chooses rows as the arrow keys do: the row in the middle of the
// column is the one highlighted and the one stored.
TEST_F(AlarmSettings, TheWheelChoosesTheMiddleRowAndStoresIt) {
  struct Case {
    const char* name;
    int component;
    std::vector<int> wheelDeltas;  // angle deltas; negative turns towards the user, to later rows
    int hour, minute;              // stored afterwards, from 16:00
  };
  // Qt reports one wheel notch as an angle delta of 120. The touchpad's steps add up to -120 and
  // so must move exactly one row, which requires the remainder to be kept between events. Ten
  // notches from 16 would lead to 26, but the column stops at 23; likewise the minutes do not wrap
  // around below 0.
  const Case cases[] = {
      {"three notches down the minutes", 2, {-120, -120, -120}, 16, 3},
      {"one notch up the hours", 0, {120}, 15, 0},
      {"a touchpad's small steps make one notch", 2, {-40, -40, -30, -10}, 16, 1},
      {"past the last hour stays on it", 0, {-120 * 10}, 23, 0},
      {"past the first minute stays on it", 2, {120, 120}, 16, 0},
  };
  window.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The editor takes its starting rows from the stored record, so 16:00 is written before it
    // opens. This also undoes what the previous case stored.
    AlarmItemData::store(PreferenceManager::sharedManager(), AlarmItemData(16, 0, -1, 0, false));
    OvEditAlermViewController* edit = openEditor(true);
    ASSERT_NE(edit, nullptr);
    ui::settle();
    AlarmTimePicker* picker = edit->oPickerView();
    QListWidget* list = picker->column(c.component);
    for (int delta : c.wheelDeltas) {
      const QPointF at(list->viewport()->rect().center());
      QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      // Wheel events of a scroll area arrive at its viewport, so the event is sent there and not
      // to the list.
      QApplication::sendEvent(list->viewport(), &wheel);
    }
    ui::settle();
    const auto stored = AlarmItemData::stored(PreferenceManager::sharedManager());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->hour(), c.hour);
    EXPECT_EQ(stored->minute(), c.minute);
    // Both columns are compared, which also shows that turning one leaves the other alone.
    EXPECT_EQ(picker->selectedRowInComponent(0), c.hour);
    EXPECT_EQ(picker->selectedRowInComponent(2), c.minute);
    for (int component : {0, 2}) {
      QListWidget* column = picker->column(component);
      // The row is looked up by position: the one drawn in the middle must be the list's current
      // row, not merely scrolled close to it.
      const QModelIndex middle = column->indexAt(column->viewport()->rect().center());
      EXPECT_EQ(middle.row(), column->currentRow()) << "component " << component;
    }
    stack->pop(false);
    ui::settle();
  }
}

TEST_F(AlarmSettings, AlarmEditorTakesASongOfTheLibrariesOnly) {
  OvEditAlermViewController* edit = openEditor(true);
  ASSERT_NE(edit, nullptr);
  // Replaces the lookup in the real libraries with the rig's songs, keyed by source and id. The
  // view is refreshed afterwards because it was already filled in when the editor opened.
  edit->setSongLoader([this](int64_t deviceType, uint64_t songId) -> std::shared_ptr<BaseMediaItem> {
    auto it = rig.songs.find({deviceType, songId});
    return it == rig.songs.end() ? nullptr : it->second;
  });
  edit->updateMusicView();
  EXPECT_TRUE(edit->alarmMode());
  EXPECT_EQ(edit->oMusicLbl()->text(), "Choose a song");

  edit->selectMusic();  // the library opens over the window in its alarm-song mode
  ui::settle();
  ASSERT_EQ(host->presented().size(), 1u);
  EXPECT_TRUE(SelectAlermMusic::sharedInstance().isWaiting());
  // A null song means cancel: the chooser closes and the stored record keeps source -1.
  SelectAlermMusic::sharedInstance().selectMusic(nullptr);  // cancelled
  ui::settle();
  EXPECT_TRUE(host->presented().empty());
  EXPECT_EQ(AlarmItemData::stored(PreferenceManager::sharedManager())->deviceType(), -1);

  edit->selectMusic();
  ui::settle();
  auto row = std::make_shared<SongItemData>();
  // The item id becomes the stored song id, and a DocumentItem is stored as source 1. Together
  // they find the rig's song, whose title the label shows.
  row->itemID = 42;
  auto song = std::make_shared<DocumentItem>(row);
  SelectAlermMusic::sharedInstance().selectMusic(song);
  ui::settle();
  EXPECT_TRUE(host->presented().empty());
  const auto stored = AlarmItemData::stored(PreferenceManager::sharedManager());
  EXPECT_EQ(stored->deviceType(), 1);
  EXPECT_EQ(stored->songId(), 42u);
  EXPECT_EQ(edit->oMusicLbl()->text(), "Wake Up");

  // A song of another source (here none the libraries know) is ignored.
  edit->selectMusic();
  ui::settle();
  // A plain BaseMediaItem belongs to neither library, so the earlier choice of song 42 has to
  // survive.
  SelectAlermMusic::sharedInstance().selectMusic(std::make_shared<BaseMediaItem>());
  ui::settle();
  EXPECT_EQ(AlarmItemData::stored(PreferenceManager::sharedManager())->songId(), 42u);
}

// The song chooser says what it chooses and has Cancel on the screen it opens on. A chooser
// opened from inside another one (a second editor in settings over the first chooser) answers
// its own editor, and then the first chooser's Cancel and songs still answer the first editor.
TEST_F(AlarmSettings, EachNestedChooserAnswersItsOwnEditor) {
  // Walks from the topmost presented screen through its tabs to the list shown in the current tab.
  // The result is null when the top is not a chooser, for example when it is the inner settings.
  const auto chooserScreen = [this]() -> shell::ListContainerViewController* {
    auto* stack = host->presented().empty() ? nullptr : qobject_cast<ui::NavStack*>(host->presented().back());
    auto* tabs = stack ? dynamic_cast<shell::TopTabViewController*>(stack->topScreen()) : nullptr;
    return tabs && tabs->currentStack() ? dynamic_cast<shell::ListContainerViewController*>(tabs->currentStack()->topScreen())
                                        : nullptr;
  };
  // Presses the chooser's own Cancel action instead of calling the shared chooser, so it also
  // proves that the button is there and answers the right request. A failed assertion leaves only
  // this lambda, not the whole test.
  const auto cancel = [&] {
    shell::ListContainerViewController* screen = chooserScreen();
    ASSERT_NE(screen, nullptr);
    const QList<QAction*> actions = screen->navigationItem().rightActions;
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.front()->text(), "Cancel");
    actions.front()->trigger();
    ui::settle();
  };
  const auto songLoader = [this](int64_t deviceType, uint64_t songId) -> std::shared_ptr<BaseMediaItem> {
    auto it = rig.songs.find({deviceType, songId});
    return it == rig.songs.end() ? nullptr : it->second;
  };
  // A second alarm editor in settings over the window, as the chooser's frame would open them.
  const auto openInnerEditor = [this]() -> OvEditAlermViewController* {
    // Presented on the same host, so the settings lie over the first chooser instead of replacing
    // it. The overridden maker gives this management screen the rig's manager as well.
    host->present(new shell::RotateNavigationController(new shell::ListContainerViewController(ViewTypeManageAlarm)), false);
    ui::settle();
    auto* settings = qobject_cast<ui::NavStack*>(host->presented().back());
    auto* list = dynamic_cast<shell::ListContainerViewController*>(settings->topScreen());
    auto* inner = list ? dynamic_cast<OvManageAlarmViewController*>(list->contentVC()) : nullptr;
    if (!inner) return nullptr;
    inner->buttonDidEdit(true);
    ui::settle();
    auto* top = dynamic_cast<shell::ListContainerViewController*>(settings->topScreen());
    return top ? dynamic_cast<OvEditAlermViewController*>(top->contentVC()) : nullptr;
  };

  // Shown, so that the screens presented over it appear and build their buttons.
  window.show();
  host->beginAppearanceTransition(true, false);
  host->endAppearanceTransition();
  OvEditAlermViewController* outer = openEditor(true);
  ASSERT_NE(outer, nullptr);
  outer->setSongLoader(songLoader);
  outer->selectMusic();
  ui::settle();
  ASSERT_EQ(host->presented().size(), 1u);
  ASSERT_NE(chooserScreen(), nullptr);
  EXPECT_EQ(chooserScreen()->titleText(), "Home") << "the chooser's tab keeps its own title";

  // The inner chooser cancelled by its button, then opened again and closed by Escape.
  OvEditAlermViewController* inner = openInnerEditor();
  ASSERT_NE(inner, nullptr);
  inner->selectMusic();
  ui::settle();
  // From bottom to top: the outer chooser, the inner settings and the inner chooser.
  ASSERT_EQ(host->presented().size(), 3u);
  cancel();
  ASSERT_EQ(host->presented().size(), 2u) << "the inner chooser closed";
  inner->selectMusic();
  ui::settle();
  // Dismissing the chooser through the host bypasses its Cancel button. The inner request must end
  // this way too, or the outer chooser would not get its turn again.
  host->dismiss(false);  // what Escape does
  ui::settle();
  host->dismiss(false);  // the settings closed
  ui::settle();
  ASSERT_EQ(host->presented().size(), 1u);

  // The outer chooser's Cancel works, and so does its song after another nesting.
  cancel();
  EXPECT_TRUE(host->presented().empty()) << "the first chooser's Cancel closed it";
  outer->selectMusic();
  ui::settle();
  // Nests once more, this time to show that a song, and not only Cancel, reaches the outer editor
  // after an inner chooser has come and gone.
  inner = openInnerEditor();
  ASSERT_NE(inner, nullptr);
  inner->selectMusic();
  ui::settle();
  cancel();
  host->dismiss(false);
  ui::settle();
  ASSERT_EQ(host->presented().size(), 1u);
  auto row = std::make_shared<SongItemData>();
  row->itemID = 42;
  // The shared chooser serves both editors, so this song goes to whichever request is current.
  // With the inner one cancelled that is the outer editor's, whose label then changes.
  SelectAlermMusic::sharedInstance().selectMusic(std::make_shared<DocumentItem>(row));  // what a song row does
  ui::settle();
  EXPECT_TRUE(host->presented().empty());
  EXPECT_EQ(outer->oMusicLbl()->text(), "Wake Up");
  EXPECT_EQ(AlarmItemData::stored(PreferenceManager::sharedManager())->songId(), 42u);
  // No request may be left over from the nesting, since a later choice would be delivered to it.
  EXPECT_FALSE(SelectAlermMusic::sharedInstance().isWaiting());
}

}  // namespace
