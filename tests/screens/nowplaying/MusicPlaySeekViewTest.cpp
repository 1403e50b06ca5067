// The seek bar over the controller, with time moved by hand: the hold after a release and the
// skipped report that repeats the held text, the drag steps by vertical distance, live seeks
// for local files and one seek on release for network sources, the display-only bar on a
// renderer, and the remaining time at the end.
#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>

#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"

using namespace nowplayingtest;

namespace {

class SeekView : public NowPlayingFixture {
 protected:
  void SetUp() override {
    NowPlayingFixture::SetUp();
    playAlbum(2);
    seek = std::make_unique<MusicPlaySeekView>(*controller.manager, nullptr, &scheduler);
    seek->resize(300, 30);
    seek->show();
    ui::settle();
    seek->active();
  }
  void TearDown() override {
    seek.reset();
    NowPlayingFixture::TearDown();
  }
  // A drag of the thumb to `seconds` with the pointer `dy` points off the track: the pointer goes
  // straight up or down from where it took the thumb (which leaves the thumb in place), then the
  // thumb moves to the exact time as a drag moves it, since a pixel spans more than a second here.
  void dragTo(double seconds, int dy) {
    MusicPlaySlider* slider = seek->slider();
    move(slider, QPoint(grabbedAt.x(), grabbedAt.y() + dy));
    slider->setSliderPosition(int(std::lround(seconds * 1000)));
  }
  void grab() {
    MusicPlaySlider* slider = seek->slider();
    grabbedAt = QPoint(int(slider->valueSeconds() / 300.0 * (slider->width() - MusicPlaySlider::kThumbSide)) +
                           MusicPlaySlider::kThumbSide / 2,
                       slider->height() / 2);
    press(slider, grabbedAt);
    ASSERT_TRUE(seek->isSeeking());
    ASSERT_TRUE(slider->isSliderDown());
  }
  size_t seeks() const {
    return size_t(std::count_if(controller.engine->calls.begin(), controller.engine->calls.end(),
                                [](const std::string& c) { return c.rfind("seek ", 0) == 0; }));
  }
  void report(double seconds) {
    controller.engine->position = seconds;
    controller.manager->audioPlayerDidChangeSeekPosition(seconds);
  }
  std::unique_ptr<MusicPlaySeekView> seek;
  QPoint grabbedAt;
};

}  // namespace

TEST_F(SeekView, DragStepShrinksWithTheVerticalDistance) {
  struct Case {
    int dy;
    double smallest;  // the smallest move that is taken over
  };
  for (const Case& c : {Case{0, 10}, Case{100, 5}, Case{180, 1}, Case{400, 1}}) {
    SCOPED_TRACE(c.dy);
    report(100);
    grab();
    const size_t before = seeks();
    dragTo(100 + c.smallest - 0.5, c.dy);
    EXPECT_EQ(seeks(), before) << "within the step: nothing sent";
    EXPECT_DOUBLE_EQ(seek->slider()->valueSeconds(), 100) << "the thumb goes back to the last position";
    dragTo(100 + c.smallest, c.dy);
    EXPECT_EQ(seeks(), before + 1);
    EXPECT_DOUBLE_EQ(controller.engine->position, 100 + c.smallest);
    // The touch is cancelled: the drag ends without a release.
    seek->slider()->cancelTracking();
    seek->cancelSeek();
    release(seek->slider(), QPoint(0, 0));
  }
}

TEST_F(SeekView, ReleaseHoldsTheThumbThenSkipsTheRepeatedText) {
  report(10);
  grab();
  dragTo(120, 0);
  ASSERT_EQ(controller.engine->position, 120);
  const size_t sent = seeks();
  release(seek->slider(), QPoint(150, 10));
  EXPECT_EQ(seeks(), sent) << "a local file sends nothing more on release";
  EXPECT_TRUE(seek->isStopSeek());
  // A late report of the old position is held back while the hold lasts.
  report(11);
  EXPECT_EQ(seek->currentPosLabel()->text(), "2:00");
  scheduler.advance(std::chrono::milliseconds(MusicPlaySeekView::kStopSeekMs));
  EXPECT_FALSE(seek->isStopSeek());
  report(11.4);  // the text seen during the hold: skipped
  EXPECT_EQ(seek->currentPosLabel()->text(), "2:00");
  report(121);
  EXPECT_EQ(seek->currentPosLabel()->text(), "2:01");
  EXPECT_EQ(seek->remainDurationLabel()->text(), "-2:59");
}

TEST_F(SeekView, APausedReportEndsTheHoldAtOnce) {
  report(10);
  grab();
  dragTo(60, 0);
  release(seek->slider(), QPoint(60, 10));
  ASSERT_TRUE(seek->isStopSeek());
  controller->pause();
  report(61);
  EXPECT_FALSE(seek->isStopSeek());
  EXPECT_EQ(seek->currentPosLabel()->text(), "1:01");
}

TEST_F(SeekView, ANetworkSourceSeeksOnceOnRelease) {
  controller.engine->network = true;
  report(10);
  grab();
  dragTo(90, 0);
  dragTo(150, 0);
  EXPECT_EQ(seeks(), 0u) << "nothing while dragging";
  seek->endSeek();
  EXPECT_EQ(seeks(), 1u);
  EXPECT_EQ(controller.engine->position, 150);
}

TEST_F(SeekView, TheEndShowsNoTimeRemainingAndATapWhileDraggingIsIgnored) {
  report(300);
  EXPECT_EQ(seek->remainDurationLabel()->text(), "-0:00");
  report(20);
  grab();
  const double before = seek->slider()->valueSeconds();
  seek->slider()->tapGesture(250);
  EXPECT_EQ(seek->slider()->valueSeconds(), before);
}

TEST_F(SeekView, TrackChangeEndsADrag) {
  report(20);
  grab();
  controller.engine->finishSongAndAdvance();
  EXPECT_FALSE(seek->isSeeking()) << "a bar left dragging would never show a position again";
  report(3);
  EXPECT_EQ(seek->currentPosLabel()->text(), "0:03");
}

// The thumb taken by the pointer follows it along the track, and the song plays from where it
// was let go.
TEST_F(SeekView, DraggingTheThumbWithThePointerSeeks) {
  report(20);
  grab();
  MusicPlaySlider* slider = seek->slider();
  const int span = slider->width() - MusicPlaySlider::kThumbSide;
  const int y = slider->height() / 2;
  const int start = int(20 / 300.0 * span) + MusicPlaySlider::kThumbSide / 2;
  for (int step = 1; step <= 4; ++step) move(slider, QPoint(start + step * span / 8, y));
  const double dragged = slider->valueSeconds();
  EXPECT_NEAR(dragged, 20 + 150, 3) << "the thumb stayed put";
  release(slider, QPoint(start + span / 2, y));
  ui::settle();
  EXPECT_GE(seeks(), 1u);
  EXPECT_NEAR(controller.engine->position, dragged, 1) << "the release did not seek where the thumb is";
}
