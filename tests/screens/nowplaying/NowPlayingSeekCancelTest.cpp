// A drag of now playing's seek bar that the desktop cancels: Escape, the window losing
// activation, a popup or another widget taking the pointer, the bar hidden with its screen or the
// window, or disabled. The drag ends there: the song is where the press began (a network
// source's seek on release never comes; a local file that followed the thumb is sent back), no
// hold starts, the bar shows the player's position and follows its reports again, and the
// release that may come later does nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "library/util/OVUtility.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"

using namespace nowplayingtest;

namespace {

size_t seeksSince(const FakePlayEngine& engine, size_t from) {
  return size_t(std::count_if(engine.calls.begin() + std::ptrdiff_t(from), engine.calls.end(),
                              [](const std::string& c) { return c.rfind("seek ", 0) == 0; }));
}

// The window's own Escape: back, as the program's window has it.
struct BackKey {
  int pressed = 0;
  explicit BackKey(QWidget* window) {
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(back, &QShortcut::activated, window, [this] { ++pressed; });
  }
};

void typeEscape(QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : window, Qt::Key_Escape);
}

}  // namespace

TEST_F(NowPlayingFixture, ACancelledDragOnTheSeekBarEndsItWhereThePressBegan) {
  struct Case {
    const char* name;
    bool network;  // a network source seeks only on release; a local file while dragged
    bool escape;   // the window stays shown and active: afterwards Escape is the window's again
    // The screen's stack, its seek view, and another window of the program.
    std::function<void(ShownStack&, MusicPlaySeekView*, QWidget&)> cancel;
  };
  const Case cases[] = {
      {"Escape, network source", true, true, [](ShownStack& s, auto*, auto&) { typeEscape(&s.stack); }},
      {"Escape, local file", false, true, [](ShownStack& s, auto*, auto&) { typeEscape(&s.stack); }},
      {"window deactivated", true, false,
       [](ShownStack&, auto*, QWidget& other) {
         other.show();
         other.activateWindow();
         QApplication::setActiveWindow(&other);
       }},
      {"pointer taken by a popup", true, false,
       [](ShownStack& s, auto*, auto&) {
         auto* menu = new QMenu(&s.stack);
         menu->setAttribute(Qt::WA_DeleteOnClose);
         menu->addAction(QStringLiteral("Item"));
         menu->popup(s.stack.mapToGlobal(QPoint(20, 20)));
       }},
      {"pointer grabbed by another widget", false, false,
       [](ShownStack& s, auto*, auto&) {
         auto* other = new QWidget(&s.stack);
         other->show();
         other->grabMouse();
         release(other, QPoint(1, 1));  // the release reaches the grabber
         other->releaseMouse();
       }},
      {"covered by another screen", true, false, [](ShownStack& s, auto*, auto&) { s.stack.push(new ui::Screen, false); }},
      {"window minimised", true, false, [](ShownStack& s, auto*, auto&) { s.stack.showMinimized(); }},
      {"seek bar disabled", true, false, [](ShownStack&, MusicPlaySeekView* seek, auto&) { seek->setEnabled(false); }},
  };
  playAlbum();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller.engine->network = c.network;
    controller.engine->position = 20;
    controller.manager->audioPlayerDidChangeSeekPosition(20);
    QWidget otherWindow;
    ShownStack shown;
    BackKey back(&shown.stack);
    shown.stack.activateWindow();
    QApplication::setActiveWindow(&shown.stack);
    auto* view = new MusicViewController(*controller.manager, nullptr, &scheduler);
    shown.stack.push(view, false);
    ui::settle();
    MusicPlaySeekView* seek = view->seekView();
    MusicPlaySlider* slider = seek->slider();
    ASSERT_EQ(seek->currentPosLabel()->text(), "0:20");

    // The thumb taken and dragged a quarter of the track along, through the window.
    const int span = slider->width() - MusicPlaySlider::kThumbSide;
    const QPoint thumb(int(20 / 300.0 * span) + MusicPlaySlider::kThumbSide / 2, slider->height() / 2);
    const QPoint at = slider->mapTo(&shown.stack, thumb);
    const size_t before = controller.engine->calls.size();
    windowMouse(&shown.stack, QEvent::MouseButtonPress, at);
    for (int step = 1; step <= 4; ++step) windowMouse(&shown.stack, QEvent::MouseMove, at + QPoint(step * span / 16, 0));
    ASSERT_TRUE(seek->isSeeking());
    ASSERT_GT(slider->valueSeconds(), 60);
    ASSERT_EQ(seeksSince(*controller.engine, before) > 0, !c.network) << "a local file seeks while dragged";
    size_t seeks = seeksSince(*controller.engine, before);

    c.cancel(shown, seek, otherWindow);
    ui::settle();
    EXPECT_FALSE(seek->isSeeking()) << "a bar left dragging shows no report again";
    EXPECT_FALSE(seek->isStopSeek()) << "a cancelled drag holds nothing back";
    EXPECT_FALSE(slider->isSliderDown());
    // The song is where the press began: a local file that followed the thumb is sent back once.
    const double playing = 20;
    EXPECT_DOUBLE_EQ(controller.engine->position, playing) << "the called-off drag left the song where it was dragged";
    if (!c.network) {
      EXPECT_EQ(seeksSince(*controller.engine, before), seeks + 1);
      EXPECT_EQ(controller.engine->calls.back(), "seek 20");
      seeks = seeksSince(*controller.engine, before);
    }
    EXPECT_EQ(seeksSince(*controller.engine, before), seeks) << "the cancel sought elsewhere";
    EXPECT_EQ(back.pressed, 0) << "the Escape that called the drag off went back too";
    EXPECT_DOUBLE_EQ(slider->valueSeconds(), playing) << "the thumb stayed where the song is not";
    EXPECT_EQ(seek->currentPosLabel()->text(),
              QString::fromStdString(OVUtility::stringFromPlaybackSecond(std::floor(playing))));

    // The release that comes later neither seeks nor starts a hold, and reports move the bar.
    release(slider, thumb + QPoint(span / 4, 0));
    ui::settle();
    EXPECT_EQ(seeksSince(*controller.engine, before), seeks) << "the late release sought";
    EXPECT_FALSE(seek->isStopSeek());
    if (shown.stack.topScreen() != view) {  // shown again
      shown.stack.pop(false);
      ui::settle();
    }
    controller.engine->position = playing + 1;
    controller.manager->audioPlayerDidChangeSeekPosition(playing + 1);
    EXPECT_EQ(seek->currentPosLabel()->text(),
              QString::fromStdString(OVUtility::stringFromPlaybackSecond(std::floor(playing + 1))));
    if (c.escape) {
      typeEscape(&shown.stack);
      EXPECT_EQ(back.pressed, 1) << "with no drag, Escape is the window's";
    }
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }
}
