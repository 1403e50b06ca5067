// The artwork/information flip: the card turns about its upright middle, the face being left
// narrowing to its edge and the new one widening from it; a tap while a flip runs turns it round
// from where it stands, and whichever way the flips end, the panel rests as the last tap asked
// with nothing of the flip left. Animations run for real here (the suite's are instant), stepped
// by hand.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QVariantAnimation>

#include "screens/nowplaying/FlipView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "screens/nowplaying/PlayMusicInfoView.h"
#include "ui/kit/Anim.h"

using namespace nowplayingtest;

namespace {

// Real animations for one test, instant ones again after it.
struct RunningAnimations {
  RunningAnimations() { ui::Anim::setInstant(false); }
  ~RunningAnimations() {
    ui::Anim::finishAll();
    ui::Anim::setInstant(true);
  }
};

class NowPlayingFlip : public NowPlayingFixture {
 protected:
  void SetUp() override {
    NowPlayingFixture::SetUp();
    playAlbum(2);
    MusicViewController& view = open();
    view.show();
    ui::settle();
    artwork_ = child<QPushButton>("oArtworkBtn");
    info_ = screen->findChild<PlayMusicInfoView*>(QStringLiteral("oPlayMusicInfoView"));
    ASSERT_NE(artwork_, nullptr);
    ASSERT_NE(info_, nullptr);
  }
  double turn() const { return screen->infoTurn(); }
  nowplaying::FlipView* flip() const { return screen->findChild<nowplaying::FlipView*>(); }
  // Moves every running flip to `ms` into its run.
  void stepFlipsTo(int ms) {
    for (auto* animation : info_->findChildren<QVariantAnimation*>())
      if (animation->state() == QAbstractAnimation::Running) animation->setCurrentTime(ms);
  }

  RunningAnimations animations_;
  QPushButton* artwork_ = nullptr;
  PlayMusicInfoView* info_ = nullptr;
};

}  // namespace

TEST_F(NowPlayingFlip, QuickTapsEndAsTheLastTapAsked) {
  for (int taps : {1, 2, 3, 4}) {
    SCOPED_TRACE(taps);
    ASSERT_FALSE(info_->isVisible());
    for (int i = 0; i < taps; ++i) {
      artwork_->click();
      stepFlipsTo(MusicViewController::kFlipMs / 5);  // each tap well inside the last flip
    }
    // An older flip ending must not take away the card a newer one turns.
    ui::Anim::finishAll();
    ui::settle();
    EXPECT_EQ(info_->isVisible(), taps % 2 == 1);
    EXPECT_EQ(flip(), nullptr);
    EXPECT_EQ(turn(), -1);
    EXPECT_EQ(ui::Anim::runningCount(), 0);
    if (info_->isVisible()) {
      artwork_->click();
      ui::Anim::finishAll();
    }
  }
}

TEST_F(NowPlayingFlip, ATapDuringAFlipTurnsItRoundFromWhereItStands) {
  artwork_->click();
  EXPECT_DOUBLE_EQ(turn(), 0.0);
  stepFlipsTo(MusicViewController::kFlipMs / 2);
  EXPECT_NEAR(turn(), 0.5, 0.01);

  ASSERT_NE(flip(), nullptr);
  flip()->clicked();  // a tap on the turning card: back towards the artwork, from half way
  EXPECT_NEAR(turn(), 0.5, 0.01) << "the panel jumped";
  stepFlipsTo(MusicViewController::kFlipMs / 4);
  EXPECT_NEAR(turn(), 0.25, 0.01) << "the way back runs at a whole flip's pace";
  ui::Anim::finishAll();
  ui::settle();
  EXPECT_FALSE(info_->isVisible());
  EXPECT_EQ(flip(), nullptr);
}

// A quarter into the flip the artwork stands turned: narrower than the area, the window's
// colour beside it; half way the card is edge-on; three quarters in, the panel turns in.
TEST_F(NowPlayingFlip, TheCardTurnsAboutItsUprightMiddle) {
  artwork_->click();
  nowplaying::FlipView* card = flip();
  ASSERT_NE(card, nullptr);
  ASSERT_GT(card->width(), 100);
  const QColor window = card->palette().color(QPalette::Window);
  const auto columnIsWindow = [&](const QImage& image, int x) {
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
      if (image.pixelColor(x, y) != window) return false;
    return true;
  };
  const QImage flat = card->grab().toImage();
  EXPECT_FALSE(columnIsWindow(flat, 2)) << "at the start the artwork covers the whole area";
  stepFlipsTo(MusicViewController::kFlipMs / 4);
  const QImage quarter = card->grab().toImage();
  EXPECT_TRUE(columnIsWindow(quarter, 2)) << "a turned face is narrower than the area";
  EXPECT_FALSE(columnIsWindow(quarter, quarter.width() / 2));
  stepFlipsTo(MusicViewController::kFlipMs / 2);
  const QImage edge = card->grab().toImage();
  EXPECT_TRUE(columnIsWindow(edge, edge.width() / 4)) << "edge-on, the card shows nothing";
  EXPECT_TRUE(info_->isVisible()) << "the panel waits under the card, shown";
}

TEST_F(NowPlayingFlip, TheScreenGoingDuringAFlipLeavesNothingRunning) {
  artwork_->click();
  artwork_->click();
  screen.reset();
  ui::Anim::finishAll();
  EXPECT_EQ(ui::Anim::runningCount(), 0);
}

// The lyrics fade under quick taps on their open and close buttons: whichever way the fades end,
// the lyrics rest as the last tap asked, with no effect left on them.
TEST_F(NowPlayingFlip, QuickLyricsTapsEndAsTheLastTapAsked) {
  auto* area = screen->findChild<QWidget*>(QStringLiteral("oLyricsArea"));
  auto* open = screen->findChild<QPushButton*>(QStringLiteral("oShowLyricsBtn"));
  auto* close = screen->findChild<QPushButton*>(QStringLiteral("oCloseLyricsBtn"));
  ASSERT_NE(area, nullptr);
  ASSERT_NE(open, nullptr);
  ASSERT_NE(close, nullptr);
  auto stepFadesTo = [&](int ms) {
    for (auto* animation : area->findChildren<QVariantAnimation*>())
      if (animation->state() == QAbstractAnimation::Running) animation->setCurrentTime(ms);
  };
  const struct {
    const char* taps;  // o: open, c: close
    bool shown;
  } cases[] = {{"o", true}, {"oc", false}, {"oco", true}, {"ococ", false}, {"oo", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taps);
    for (const char* t = c.taps; *t; ++t) {
      (*t == 'o' ? open : close)->click();
      stepFadesTo(MusicViewController::kLyricsFadeMs / 5);  // the next tap well inside the fade
      stepFadesTo(MusicViewController::kLyricsFadeMs / 4);
    }
    ui::Anim::finishAll();
    EXPECT_EQ(area->isVisible(), c.shown);
    EXPECT_EQ(area->graphicsEffect(), nullptr);
    EXPECT_EQ(ui::Anim::runningCount(), 0);
    if (area->isVisible()) {
      close->click();
      ui::Anim::finishAll();
    }
    ASSERT_FALSE(area->isVisible());
  }
}
