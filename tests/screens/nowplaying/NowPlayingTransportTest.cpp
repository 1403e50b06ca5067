// The now-playing screen's transport and life cycle over the play controller: play and pause,
// next at the end of the list, repeat and shuffle cycles, fast search on a held button, the
// close on the queue's end (later when covered), the swipe that closes, the volume area's
// rules, and seek and volume reaching the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <string>
#include <vector>

#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicViewParts.h"
#include "ui/controls/TickerLabel.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "screens/nowplaying/DLNAVolumeSlider.h"
#include "screens/nowplaying/VolumeView.h"
#include "shell/FormFactor.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/TypeScale.h"

using namespace nowplayingtest;

namespace {

// Drives the now-playing screen against a fake play engine and checks both ends: what the screen
// shows and which calls the engine logged. Tests of the controls mostly take their screen from the
// fixture's open(); tests of closing, covering and cancelled presses push one on a navigation
// stack and call ui::settle() before looking at the result. Engine checks note the length of the
// call log, act, and compare what callsSince() returns. The form factor, the music screen maker,
// the dialogs' host window and the engine volume are shared state, so a test that changes one puts
// it back at its end.
QString imageOf(QPushButton* button) { return button->property("imageName").toString(); }

// Copies the log from position `from` to its end: with 3 calls logged at the mark and "pause" and
// "seek 0" added since, it returns those two. The log must not be cleared between the mark and
// this call, since `from` may not lie past the end.
std::vector<std::string> callsSince(const FakePlayEngine& engine, size_t from) {
  return {engine.calls.begin() + std::ptrdiff_t(from), engine.calls.end()};
}

}  // namespace

TEST_F(NowPlayingFixture, PlayPauseFollowsTheController) {
  playAlbum();
  MusicViewController& view = open();
  auto* play = child<QPushButton>("oPlayPauseBtn");
  EXPECT_EQ(imageOf(play), "btn_playback_stop_off");
  play->click();
  EXPECT_FALSE(controller->isPlaying());
  // The click has already changed the controller; the report of the change is passed on by hand
  // here, and the image is checked after it.
  controller.manager->audioPlayerDidChangePlaying(false);
  EXPECT_EQ(imageOf(play), "btn_playback_play_off");
  play->click();
  EXPECT_TRUE(controller->isPlaying());
  (void)view;
}

// Held down, the play button shows the pressed form of the image it shows.
TEST_F(NowPlayingFixture, ThePlayButtonHeldDownShowsItsHighlightedImage) {
  playAlbum();
  open();
  auto* play = child<QPushButton>("oPlayPauseBtn");
  // Compares pixels, not the image's name, since a press changes the drawn icon. The expected
  // image is tinted white at the button's own icon size, as any difference in size would make the
  // two images unequal.
  const auto shows = [play](const char* name) {
    const QSize side = play->iconSize();
    return play->icon().pixmap(side).toImage() ==
           nowplaying::tinted(QString::fromLatin1(name), side.width(), Qt::white).toImage();
  };
  EXPECT_TRUE(shows("btn_playback_stop_off"));
  QTest::mousePress(play, Qt::LeftButton);
  EXPECT_TRUE(shows("btn_playback_stop_on"));
  // Released inside the button, the press counts as a click, so this also pauses.
  QTest::mouseRelease(play, Qt::LeftButton);
  EXPECT_FALSE(controller->isPlaying());
  controller.manager->audioPlayerDidChangePlaying(false);
  EXPECT_TRUE(shows("btn_playback_play_off"));
  QTest::mousePress(play, Qt::LeftButton);
  EXPECT_TRUE(shows("btn_playback_play_on"));
  QTest::mouseRelease(play, Qt::LeftButton);
}

// The breadcrumb's line is 21 in the wide layout and 14 in the narrow one, and its strip holds it.
TEST_F(NowPlayingFixture, TheBreadcrumbIsSetAtItsLayoutsSize) {
  for (const bool pad : {false, true}) {
    SCOPED_TRACE(pad);
    // The form factor is set before open(), so the screen is built for the layout under test.
    shell::setPad(pad);
    playAlbum();
    MusicViewController& view = open();
    view.resize(pad ? QSize(1024, 700) : QSize(375, 667));
    view.show();
    ui::settle();
    auto* crumbs = child<TickerLabel>("oBreadCrumbsLbl");
    // QFontInfo gives the font really in use rather than the one asked for, so a size lost on the
    // way to the label shows up here.
    EXPECT_EQ(QFontInfo(crumbs->font()).pixelSize(), ui::TypeScale::pixels(pad ? 21 : 14));
    EXPECT_GE(crumbs->height(), QFontMetrics(crumbs->font()).height());
    screen.reset();
  }
  // The last pass leaves the wide layout on, and later tests in the same process expect the narrow
  // one.
  shell::setPad(false);
}

TEST_F(NowPlayingFixture, RepeatCyclesAndShuffleToggles) {
  playAlbum();
  open();
  auto* repeat = child<QPushButton>("oRepeatBtn");
  auto* shuffle = child<QPushButton>("oShuffleBtn");
  EXPECT_EQ(imageOf(repeat), "btn_playback_repeat_off");
  // The modes in the order the clicks reach them, starting from repeat off; the third click comes
  // back to the start, which proves the cycle closes.
  const std::vector<std::pair<int64_t, const char*>> cycle = {
      {MusicRepeatModeOne, "btn_playback_repeat_one"},
      {MusicRepeatModeAll, "btn_playback_repeat_all"},
      {MusicRepeatModeNone, "btn_playback_repeat_off"}};
  for (const auto& [mode, image] : cycle) {
    repeat->click();
    EXPECT_EQ(controller->repeatMode(), mode);
    EXPECT_EQ(imageOf(repeat), image);
  }
  shuffle->click();
  EXPECT_EQ(controller->playMode(), MusicPlayModeShuffle);
  EXPECT_EQ(imageOf(shuffle), "btn_playback_shuffle_on");
  shuffle->click();
  EXPECT_EQ(controller->playMode(), MusicPlayModeNormal);
  EXPECT_EQ(imageOf(shuffle), "btn_playback_shuffle_off");
}

TEST_F(NowPlayingFixture, NextAtTheLastSongPausesAtItsStartUnlessRepeatingAll) {
  for (int64_t repeat : {MusicRepeatModeNone, MusicRepeatModeOne, MusicRepeatModeAll}) {
    SCOPED_TRACE(repeat);
    album.clear();
    playAlbum(2);
    // Index 1 is the last of the two songs, so the next step forward runs off the end of the list.
    ASSERT_TRUE(controller->playAtIndex(1));
    controller->setRepeatMode(repeat);
    MusicViewController& view = open();
    // A position other than 0 makes the later check mean something: without it the song would
    // already stand at its start, seek or no seek.
    controller.engine->position = 42;
    const size_t before = controller.engine->calls.size();
    view.goForward();
    const auto calls = callsSince(*controller.engine, before);
    // Repeating all has no resting state to check, so this pass ends once no pause is found in the
    // log.
    if (repeat == MusicRepeatModeAll) {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "pause"), 0) << "the controller wraps round";
      continue;
    }
    EXPECT_NE(std::find(calls.begin(), calls.end(), "pause"), calls.end());
    // With "seek 0" last and a pause somewhere in the log, the pause must have come first:
    // playback stops and then the song goes back to its start.
    EXPECT_EQ(calls.back(), "seek 0");
    EXPECT_EQ(controller.engine->position, 0);
    EXPECT_EQ(imageOf(child<QPushButton>("oPlayPauseBtn")), "btn_playback_play_off");
  }
}

// Calls the hold handlers directly, true for the start of a hold and false for its end. The whole
// log is compared, so a skip slipped in between a start and its stop would fail too.
TEST_F(NowPlayingFixture, HeldPreviousAndNextSearchUntilReleased) {
  playAlbum();
  MusicViewController& view = open();
  const size_t before = controller.engine->calls.size();
  view.longPressGoForward(true);
  view.longPressGoForward(false);
  view.longPressGoBack(true);
  view.longPressGoBack(false);
  EXPECT_EQ(callsSince(*controller.engine, before),
            (std::vector<std::string>{"startForward", "stopForward", "startRewind", "stopRewind"}));
}

// A press on previous or next that the desktop cancels gets no release: leaving the screen, the
// window losing focus, the pointer taken by a popup or another widget, Escape, the button
// disabled or hidden. Each ends a running fast search as a release would, and a press whose wait
// was still running never starts one; the release that may come later is no tap.
TEST_F(NowPlayingFixture, AHeldSkipEndsOnEveryWayThePressIsCancelled) {
  // One way of losing a press. `calls` is everything the engine may log from the press to the late
  // release, so an empty list means the press had no effect at all.
  struct Case {
    const char* name;
    const char* button;
    // True lets the hold wait run out before the cancel, so a search is running; false cancels
    // while the wait is still pending.
    bool heldBeforeCancel;
    // The screen's stack, the held button, and another window of the program.
    std::function<void(ShownStack&, QPushButton*, QWidget&)> cancel;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> forward{"startForward", "stopForward"};
  const std::vector<std::string> rewind{"startRewind", "stopRewind"};
  const Case cases[] = {
      {"covered by another screen", "oGoForwardBtn", true, [](ShownStack& s, auto*, auto&) { s.stack.push(new ui::Screen, false); }, forward},
      {"popped", "oGoBackBtn", true, [](ShownStack& s, auto*, auto&) { s.stack.pop(false); }, rewind},
      {"window minimised", "oGoForwardBtn", true, [](ShownStack& s, auto*, auto&) { s.stack.showMinimized(); }, forward},
      {"window deactivated", "oGoBackBtn", true,
       [](ShownStack&, auto*, QWidget& other) {
         other.show();
         other.activateWindow();
         // activateWindow() is a request the window system may ignore or answer late; this sets
         // Qt's own record of the active window at once.
         QApplication::setActiveWindow(&other);
       },
       rewind},
      {"pointer taken by a popup", "oGoForwardBtn", true,
       [](ShownStack& s, auto*, auto&) {
         auto* menu = new QMenu(&s.stack);
         menu->setAttribute(Qt::WA_DeleteOnClose);
         menu->addAction(QStringLiteral("Item"));
         menu->popup(s.stack.mapToGlobal(QPoint(20, 20)));
       },
       forward},
      {"pointer grabbed by another widget", "oGoBackBtn", true,
       [](ShownStack& s, auto*, auto&) {
         auto* other = new QWidget(&s.stack);
         other->show();
         // With the mouse grabbed, the release goes to the other widget and the skip button never
         // receives one.
         other->grabMouse();
         release(other, QPoint(1, 1));  // the release reaches the grabber
         other->releaseMouse();
       },
       rewind},
      {"Escape", "oGoBackBtn", true,
       [](ShownStack& s, auto*, auto&) {
         // Nothing may have the focus, in which case the key goes to the stack itself.
         QWidget* focus = QApplication::focusWidget();
         QTest::keyClick(focus ? focus : &s.stack, Qt::Key_Escape);
       },
       rewind},
      {"button disabled", "oGoForwardBtn", true, [](ShownStack&, QPushButton* b, auto&) { b->setEnabled(false); }, forward},
      {"button hidden", "oGoBackBtn", true, [](ShownStack&, QPushButton* b, auto&) { b->hide(); }, rewind},
      {"covered before the hold began", "oGoForwardBtn", false, [](ShownStack& s, auto*, auto&) { s.stack.push(new ui::Screen, false); }, {}},
      {"window deactivated before the hold began", "oGoBackBtn", false,
       [](ShownStack&, auto*, QWidget& other) {
         other.show();
         other.activateWindow();
         QApplication::setActiveWindow(&other);
       },
       {}},
  };
  playAlbum();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget otherWindow;
    ShownStack shown;
    shown.stack.activateWindow();
    // The screen's window must be active first, or the cases that activate another window would
    // take no focus away.
    QApplication::setActiveWindow(&shown.stack);
    auto* view = new MusicViewController(*controller.manager, nullptr, &scheduler);
    shown.stack.push(view, false);
    ui::settle();
    // Guarded, because a cancel such as the pop may destroy the screen and its button; the steps
    // after the cancel check it first.
    QPointer<QPushButton> button = view->findChild<QPushButton*>(QString::fromLatin1(c.button));
    ASSERT_TRUE(button);
    const size_t before = controller.engine->calls.size();
    press(button, QPoint(8, 8));
    ASSERT_TRUE(button->isDown());
    // Emits the hold timer's timeout by name instead of waiting in real time. It does nothing when
    // the button or its timer has gone.
    auto fireWait = [&] {
      if (!button) return;
      if (QPointer<QTimer> wait = button->findChild<QTimer*>(QStringLiteral("longPressTimer")))
        QMetaObject::invokeMethod(wait.data(), "timeout");
    };
    if (c.heldBeforeCancel) fireWait();
    c.cancel(shown, button, otherWindow);
    ui::settle();
    // Fired again after the cancel, and this works even on a stopped timer: a timeout arriving
    // late must neither start a search nor restart the one that ended.
    fireWait();
    EXPECT_EQ(callsSince(*controller.engine, before), c.calls);
    if (button) {
      EXPECT_FALSE(button->isDown());
      // The release the desktop may still deliver. Taken as a tap it would log a skip, which the
      // comparison below would catch.
      release(button, QPoint(8, 8));
    }
    ui::settle();
    EXPECT_EQ(callsSince(*controller.engine, before), c.calls) << "the late release did nothing";
  }

  // The screen destroyed while the button is held.
  MusicViewController& view = open();
  view.show();
  auto* button = view.findChild<QPushButton*>(QStringLiteral("oGoForwardBtn"));
  const size_t before = controller.engine->calls.size();
  press(button, QPoint(8, 8));
  QMetaObject::invokeMethod(button->findChild<QTimer*>(QStringLiteral("longPressTimer")), "timeout");
  screen.reset();
  // Nothing is settled after the reset, so the stop has to be sent while the screen is being
  // destroyed.
  EXPECT_EQ(callsSince(*controller.engine, before), forward);
}

// On the desktop a press dragged off its button is a cancelled press: a fast search running ends
// as the pointer leaves the button, one still waiting never starts, and neither the way back onto
// the button nor letting go there takes the press up again or skips.
TEST_F(NowPlayingFixture, AHeldSkipDraggedOffItsButtonEndsTheSearch) {
  // `held` is the log expected while the pointer stays on the button: the start of the search, or
  // nothing when the wait has not run out.
  struct Case {
    const char* button;
    bool holdFirst;
    std::vector<std::string> held;
  };
  playAlbum();
  for (const Case& c : {Case{"oGoForwardBtn", true, {"startForward"}}, Case{"oGoBackBtn", true, {"startRewind"}},
                        Case{"oGoForwardBtn", false, {}}}) {
    SCOPED_TRACE(std::string(c.button) + (c.holdFirst ? ", searching" : ", still waiting"));
    ShownStack shown;
    auto* view = new MusicViewController(*controller.manager, nullptr, &scheduler);
    shown.stack.push(view, false);
    ui::settle();
    auto* button = view->findChild<QPushButton*>(QString::fromLatin1(c.button));
    ASSERT_TRUE(button);
    // Far from the button, over the artwork.
    const QPoint away(shown.stack.width() / 2, shown.stack.height() / 4);
    // The steps hold the engine's log as it stood after each stage. The lists add up, so later
    // ones still contain the start.
    const DragOffSteps steps = holdAndDragOff(*controller.engine, &shown.stack, button, c.holdFirst, away);
    EXPECT_EQ(steps.heldWithin, c.held) << "a move within the button changed the search";
    std::vector<std::string> ended = c.held;
    // Adds the stop that matches the start: {"startForward"} becomes {"startForward",
    // "stopForward"}. A press still waiting has an empty `held`, and front() on that would be
    // undefined, hence the check on holdFirst.
    if (c.holdFirst) ended.push_back(c.held.front() == "startForward" ? "stopForward" : "stopRewind");
    EXPECT_EQ(steps.draggedOff, ended);
    EXPECT_FALSE(steps.downOnTheWayBack);
    // The same list as when the pointer left the button: coming back started no second search, and
    // letting go there was no skip.
    EXPECT_EQ(steps.letGoOnTheButton, ended) << "letting go on the button after the drag acted";
  }
}

TEST_F(NowPlayingFixture, TheQueuesEndClosesAShownScreenAndACoveredOneWhenShownAgain) {
  playAlbum(1);
  ShownStack shown;
  ui::NavStack& stack = shown.stack;
  ui::Screen* root = shown.root;
  auto* view = new MusicViewController(*controller.manager, nullptr, &scheduler);
  stack.push(view, false);
  ui::settle();
  ASSERT_TRUE(view->isVisibleScreenState());
  controller.engine->next = platform::Url();  // nothing follows
  controller.engine->finishSongAndAdvance();
  ui::settle();
  EXPECT_EQ(stack.topScreen(), root) << "the end of the queue pops the shown screen";

  controller.engine->calls.clear();
  // The queue has run out, so the same song is started again before the covered case.
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  controltest::drainMainQueue();
  // Guarded, so the check further down can tell a screen that survived under the cover from one
  // already deleted.
  QPointer<MusicViewController> covered = new MusicViewController(*controller.manager, nullptr, &scheduler);
  stack.push(covered, false);
  auto* settings = new ui::Screen;
  stack.push(settings, false);
  ui::settle();
  controller.engine->next = platform::Url();
  controller.engine->finishSongAndAdvance();
  ui::settle();
  ASSERT_TRUE(covered);
  EXPECT_EQ(stack.topScreen(), settings) << "nothing is popped while covered";
  // The screen remembers that it has to close; popping the settings screen above it is what lets
  // it act on that.
  EXPECT_TRUE(covered->popView());
  stack.pop(false);
  ui::settle();
  EXPECT_EQ(stack.topScreen(), root) << "shown again, it closes itself";
}

TEST_F(NowPlayingFixture, OnlyAMostlyVerticalDownwardSwipeCloses) {
  playAlbum();
  ShownStack shown;
  ui::NavStack& stack = shown.stack;
  ui::Screen* root = shown.root;
  struct Swipe {
    double dx, dy;
    bool closes;
  };
  // The samples sit close to the limits. 40 across and 30 down is too sideways; 0 and 10 is
  // straight down but too short; 10 and 11 is just steep and long enough. The upward swipe of 80
  // shows that length alone does not close.
  for (const Swipe& s : {Swipe{40, 30, false}, Swipe{0, 10, false}, Swipe{5, -80, false}, Swipe{10, 11, true},
                         Swipe{0, 120, true}}) {
    SCOPED_TRACE(testing::Message() << s.dx << "," << s.dy);
    auto* view = new MusicViewController(*controller.manager, nullptr, &scheduler);
    stack.push(view, false);
    ui::settle();
    view->swipeDown(s.dx, s.dy);
    ui::settle();
    EXPECT_EQ(stack.topScreen() == root, s.closes);
    // A screen that rightly stayed is removed by hand, so the next swipe starts from the root
    // again.
    if (stack.topScreen() != root) stack.pop(false);
    ui::settle();
  }
}

TEST_F(NowPlayingFixture, VolumeAreaHidesForUsbOnTheDeviceAndFollowsTheRenderer) {
  playAlbum();
  environment.device = {"USB DAC", "", OvDeviceTypeUSBAudio, false};
  MusicViewController& view = open();
  auto* area = child<QWidget>("oVolumeArea");
  // This screen is not shown on a window here, so isVisible() would be false whatever the rules
  // say; isVisibleTo() asks whether the area would show if the screen did.
  EXPECT_FALSE(area->isVisibleTo(&view));
  environment.device = {"Speakers", "", OvDeviceTypeBuiltInSpeaker, false};
  // Changing the fake device by itself tells the screen nothing, so the update is asked for
  // directly.
  view.updateVolumeAreaVisible();
  EXPECT_TRUE(area->isVisibleTo(&view));
  EXPECT_TRUE(view.volumeView()->isVisibleTo(&view));
  EXPECT_FALSE(view.dlnaVolumeSlider()->isVisibleTo(&view));
}

TEST_F(NowPlayingFixture, DraggingTheVolumeSetsTheEngineLevel) {
  playAlbum();
  MusicViewController& view = open();
  view.show();
  ui::settle();
  VolumeView* volume = view.volumeView();
  const size_t before = controller.engine->calls.size();
  // A press at the left end of the track and a drag to a quarter of it.
  const QPoint start(8, volume->height() / 2);
  // The track is taken to start and end 8 pixels inside the control: at a width of 216 it is 200
  // long, and a quarter of it lies at 8 + 50 = 58.
  const QPoint quarter(8 + (volume->width() - 16) / 4, volume->height() / 2);
  // The pointer goes down at the right end and passes the left end before it stops at a quarter,
  // so the final level has to come from the moves.
  press(volume, QPoint(volume->width() - 8, volume->height() / 2));
  move(volume, start);
  move(volume, quarter);
  release(volume, quarter);
  const auto calls = callsSince(*controller.engine, before);
  EXPECT_GE(std::count(calls.begin(), calls.end(), "masterVolume"), 1);
  // The margin of 0.03 allows for whole pixels on a short track.
  EXPECT_NEAR(VolumeView::engineVolume(), 0.25, 0.03);
  // A screen opened later shows the level in use.
  MusicViewController second(*controller.manager, nullptr, &scheduler);
  EXPECT_EQ(second.volumeView()->value(), volume->value());
  // The level is read without a volume view, so it belongs to no single screen; left at a quarter
  // it would carry over into later tests.
  volume->setEngineVolume(1.0);
}

TEST_F(NowPlayingFixture, ATapOnTheSeekBarSeeksTheEngine) {
  playAlbum();
  MusicViewController& view = open();
  view.show();
  ui::settle();
  MusicPlaySlider* slider = view.seekView()->slider();
  ASSERT_EQ(slider->maximumSeconds(), 300.0);
  const size_t before = controller.engine->calls.size();
  click(slider, QPoint(slider->width() * 3 / 4, slider->height() / 2));
  const auto calls = callsSince(*controller.engine, before);
  // Press and release together make one seek, not one each.
  ASSERT_EQ(calls.size(), 1u);
  // Three quarters of 300 seconds is 225, give or take a few for pixel rounding. That is 3:45, and
  // the whole range from 222 to 228 still reads "3:" in the label below.
  EXPECT_NEAR(controller.engine->position, 225, 3);
  EXPECT_EQ(view.seekView()->currentPosLabel()->text().left(2), "3:");
}

TEST_F(NowPlayingFixture, TheFrameOpensTheRegisteredScreenOnceAndBackClosesIt) {
  playAlbum();
  screens::registerNowPlayingScreens();
  {
    ui::PresentationHost host;
    host.resize(375, 667);
    host.show();
    shell::TopTabViewController* tabs = shell::ShellFrame::install(&host);
    // No outer container tells the host that it has appeared, so the test does.
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
    ui::settle();
    auto* root = qobject_cast<ui::NavStack*>(host.root());
    ASSERT_NE(root, nullptr);
    tabs->showMusicView();
    tabs->showMusicView();
    ui::settle();
    // The frame's own root screen and one now-playing screen: the second request did not stack
    // another.
    ASSERT_EQ(root->count(), 2u);
    auto* shown = dynamic_cast<MusicViewController*>(root->topScreen());
    ASSERT_NE(shown, nullptr) << "the frame makes the registered now-playing screen";
    EXPECT_TRUE(shown->isVisibleScreenState());
    EXPECT_TRUE(shell::ShellFrame::goBack(&host));
    ui::settle();
    EXPECT_EQ(root->count(), 1u);
  }
  // Comes after the block, so the host and its screens are gone before the maker is replaced with
  // an empty one.
  shell::registerContentScreenMaker(ViewTypeMusic, {});
}

TEST_F(NowPlayingFixture, TheSettingsMenuOpensUpNext) {
  playAlbum(3);
  QWidget window;
  window.resize(375, 667);
  DialogBaseView::setHostWindow(&window);
  MusicViewController& view = open();
  // Guarded, since the menu may be gone by the time the test comes to close it.
  QPointer<QMenu> menu = view.settingMode();
  ASSERT_TRUE(menu);
  QList<QAction*> entries;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && !a->text().isEmpty() && a->isEnabled()) entries << a;
  QAction* upNext = nullptr;
  for (QAction* a : entries)
    if (a->text() == "Up Next") upNext = a;
  ASSERT_NE(upNext, nullptr);
  upNext->trigger();
  ui::settle();
  ASSERT_NE(view.nextMusicDialog(), nullptr);
  // Of the three songs one is playing, which leaves two to come.
  EXPECT_EQ(view.nextMusicDialog()->numberOfRows(0), 2);
  delete view.nextMusicDialog();
  if (menu) menu->close();
  ui::settle();
  // The window is local to this test, so the pointer the dialogs hold must be cleared before it
  // goes out of scope.
  DialogBaseView::setHostWindow(nullptr);
}
