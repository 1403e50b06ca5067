// The now-playing layout in desktop windows the phone design never met: a portrait window
// hardly taller than wide, and very large ones. The controls stay inside the window and the
// artwork keeps a place.
#include <gtest/gtest.h>

#include "screens/nowplaying/MusicViewLayout.h"

using nowplaying::musicViewLayout;

TEST(MusicViewLayoutFit, PortraitWindowsOfAnyShapeKeepTheControlsInside) {
  struct Case {
    int width, height;
  } cases[] = {{375, 667}, {1000, 1100}, {1600, 1700}, {1200, 1200}, {1080, 1920}, {2160, 3840}, {700, 2400}};
  for (const Case& c : cases) {
    for (bool hidden : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (hidden ? " visualiser hidden" : ""));
      const auto g = musicViewLayout(c.width, c.height, false, hidden);
      EXPECT_LE(g.volumeArea.bottom(), c.height) << "the volume slider below the window";
      EXPECT_GE(g.artworkArea.width(), c.width / 4) << "the artwork squeezed out";
      EXPECT_LE(g.artworkArea.bottom(), g.formatArea.top());
      EXPECT_LE(g.transport.bottom(), g.volumeArea.top());
    }
  }
  // A phone-shaped window keeps the design's width scale.
  EXPECT_DOUBLE_EQ(musicViewLayout(375, 667, false, false).scale, 375.0 / 320.0);
}
