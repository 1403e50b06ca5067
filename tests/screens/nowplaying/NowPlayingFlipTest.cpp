// The artwork/information flip under quick taps: a tap while a flip runs turns it round from
// where it stands, and whichever way the flips end, the panel rests as the last tap asked with
// no effect left on it. Animations run for real here (the suite's are instant), stepped by hand.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QVariantAnimation>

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
  double opacity() const {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(info_->graphicsEffect());
    return effect ? effect->opacity() : -1;
  }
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
    // An older flip ending must not take away the effect a newer one runs on.
    ui::Anim::finishAll();
    EXPECT_EQ(info_->isVisible(), taps % 2 == 1);
    EXPECT_EQ(info_->graphicsEffect(), nullptr);
    EXPECT_EQ(ui::Anim::runningCount(), 0);
    if (info_->isVisible()) {
      artwork_->click();
      ui::Anim::finishAll();
    }
  }
}

TEST_F(NowPlayingFlip, ATapDuringAFlipTurnsItRoundFromWhereItStands) {
  artwork_->click();
  EXPECT_DOUBLE_EQ(opacity(), 0.0);
  stepFlipsTo(MusicViewController::kFlipMs / 2);
  EXPECT_NEAR(opacity(), 0.5, 0.01);

  artwork_->click();  // back towards the artwork, from half way
  EXPECT_NEAR(opacity(), 0.5, 0.01) << "the panel jumped";
  stepFlipsTo(MusicViewController::kFlipMs / 4);
  EXPECT_NEAR(opacity(), 0.25, 0.01) << "the way back runs at a whole flip's pace";
  ui::Anim::finishAll();
  EXPECT_FALSE(info_->isVisible());
  EXPECT_EQ(info_->graphicsEffect(), nullptr);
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
