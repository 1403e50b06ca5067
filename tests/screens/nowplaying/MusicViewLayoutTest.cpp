// The now-playing layout as arithmetic: the footer's scale against the 320-point design, the
// artwork square in the space left, the hidden visualiser giving it more room, the song lines'
// width for a small square, and the landscape column of the phone and the wide layout.
#include <gtest/gtest.h>

#include "screens/nowplaying/MusicViewLayout.h"

using nowplaying::FooterBase;
using nowplaying::musicViewLayout;

TEST(MusicViewLayout, FooterScale) {
  EXPECT_DOUBLE_EQ(nowplaying::footerScale(375), 375.0 / 320.0);
  EXPECT_DOUBLE_EQ(nowplaying::footerScale(320), 1.0);
  EXPECT_DOUBLE_EQ(nowplaying::footerScale(280), 1.0) << "never scaled down";
  // Halves away from zero, in single precision: 52 x 375/320 = 60.9375 -> 61; 6 x 1.25 = 7.5 -> 8.
  EXPECT_EQ(nowplaying::scaled(52, 375.0 / 320.0), 61);
  EXPECT_EQ(nowplaying::scaled(6, 1.25), 8);
  const auto g = musicViewLayout(375, 667, false, false);
  EXPECT_EQ(g.playSide, 61);
}

TEST(MusicViewLayout, PortraitArtworkFillsTheSpaceLeft) {
  const auto shown = musicViewLayout(375, 667, false, false);
  const auto hidden = musicViewLayout(375, 667, false, true);
  EXPECT_EQ(shown.artworkArea.width(), shown.artworkArea.height());
  EXPECT_GT(shown.artworkArea.top(), shown.visualizerArea.bottom());
  EXPECT_LE(shown.volumeArea.bottom(), 667);
  EXPECT_GT(hidden.artworkArea.width(), shown.artworkArea.width()) << "hiding the visualiser enlarges the artwork";
  EXPECT_TRUE(hidden.visualizerArea.isEmpty());
  EXPECT_GE(hidden.artworkArea.top(), 65);
  // Nothing overlaps down the column.
  for (const auto& g : {shown, hidden}) {
    EXPECT_LE(g.artworkArea.bottom(), g.formatArea.top());
    EXPECT_LE(g.formatArea.bottom(), g.seek.top());
    EXPECT_LE(g.seek.bottom(), g.songTitle.top());
    EXPECT_LE(g.albumTitle.bottom(), g.transport.top());
    EXPECT_LE(g.transport.bottom(), g.volumeArea.top());
  }
}

TEST(MusicViewLayout, ASmallSquareLeavesTheSongLinesTheWholeWidth) {
  const auto g = musicViewLayout(360, 520, false, false);
  ASSERT_LT(g.artworkArea.width(), 200);
  EXPECT_EQ(g.songTitle.width(), 360 - 20);
  const auto big = musicViewLayout(400, 900, false, false);
  ASSERT_GE(big.artworkArea.width(), 200);
  EXPECT_EQ(big.songTitle.width(), big.artworkArea.width());
  // A tall window narrower than its artwork's room: the lines keep to the square, never past it.
  const auto portrait = musicViewLayout(700, 1000, false, false);
  ASSERT_GE(portrait.artworkArea.width(), 200);
  ASSERT_LT(portrait.artworkArea.width(), 700 - 20);
  EXPECT_EQ(portrait.songTitle.width(), portrait.artworkArea.width());
  EXPECT_EQ(portrait.songTitle.left(), portrait.artworkArea.left());
  EXPECT_EQ(portrait.transport.width(), portrait.artworkArea.width());
}

TEST(MusicViewLayout, LandscapePutsTheControlsInAColumnBesideTheArtwork) {
  const auto phone = musicViewLayout(800, 480, false, false);
  EXPECT_EQ(phone.transport.width(), 280);
  EXPECT_LT(phone.artworkArea.right(), phone.transport.left());
  EXPECT_LE(phone.volumeArea.bottom(), 480);
  // The wide layout: a quarter of the width beyond 1024 widens the column, half of it the artwork.
  const auto base = musicViewLayout(1024, 768, true, false);
  const auto wider = musicViewLayout(1224, 768, true, false);
  EXPECT_EQ(base.transport.width(), 496);
  EXPECT_EQ(wider.transport.width(), 546);
  EXPECT_LE(base.artworkArea.width(), 444);
  EXPECT_LE(wider.artworkArea.width(), 544);
  EXPECT_GE(wider.artworkArea.width(), base.artworkArea.width());
}
