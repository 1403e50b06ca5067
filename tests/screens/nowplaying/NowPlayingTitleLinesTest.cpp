// The title and artist lines of now playing fit their rows and never run into each other, in
// either layout and after the window moves between them (the wide layout's sizes kept in a
// phone-sized window overlapped).
#include <QFontMetrics>

#include "NowPlayingTestSupport.h"
#include "shell/FormFactor.h"
#include "ui/controls/TickerLabel.h"

namespace {

using nowplayingtest::NowPlayingFixture;

class NowPlayingTitleLines : public NowPlayingFixture {
 protected:
  void TearDown() override {
    shell::setPad(false);
    NowPlayingFixture::TearDown();
  }
};

TEST_F(NowPlayingTitleLines, FitTheirRowsInEveryWindowAndLayout) {
  playAlbum(1);
  struct Step {
    int width, height;
    bool pad;
  } steps[] = {{1280, 800, true}, {400, 800, false}, {375, 667, false}, {1024, 768, true}, {800, 600, true},
               {400, 800, false}, {320, 568, false}};
  shell::setPad(steps[0].pad);
  MusicViewController& view = open();
  view.show();
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.width << "x" << step.height << (step.pad ? " wide" : " phone"));
    // The window resizes first and the layout follows, as the frame does it.
    view.resize(step.width, step.height);
    shell::setPad(step.pad);
    ui::settle();
    auto* title = child<TickerLabel>("oSongTitleLbl");
    auto* artist = child<TickerLabel>("oAlbumTitleLbl");
    ASSERT_TRUE(title && artist);
    EXPECT_LE(QFontMetrics(title->font()).height(), title->height());
    EXPECT_LE(QFontMetrics(artist->font()).height(), artist->height());
    EXPECT_LT(title->geometry().bottom(), artist->geometry().top());
    EXPECT_FALSE(title->geometry().intersects(artist->geometry()));
    // The wide layout keeps its larger type where it fits.
    if (step.pad && step.width >= 1024) {
      EXPECT_GT(title->font().pixelSize(), 21);
    }
  }
}

}  // namespace
