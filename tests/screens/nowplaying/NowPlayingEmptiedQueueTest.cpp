// The now-playing screen left open while the queue is emptied under it: every control still
// answers without reaching into the gone list, and the up-next dialog opens empty.
#include <gtest/gtest.h>

#include <QPushButton>

#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"

using namespace nowplayingtest;

TEST_F(NowPlayingFixture, EveryControlAnswersAfterTheQueueWasEmptied) {
  playAlbum(3);
  QWidget window;
  window.resize(375, 667);
  DialogBaseView::setHostWindow(&window);
  MusicViewController& view = open();
  view.show();
  ui::settle();
  controller->clearPlaylist();
  for (const char* name : {"oPlayPauseBtn", "oGoForwardBtn", "oGoBackBtn", "oRepeatBtn", "oShuffleBtn", "oPlayPauseBtn",
                           "oQuickPlayBtn"}) {
    SCOPED_TRACE(name);
    child<QPushButton>(name)->click();
    ui::settle();
  }
  view.switchArtworkOrInfo();
  view.seekView()->slider()->tapGesture(view.seekView()->slider()->width() / 2);
  view.showMusicTapped();
  ui::settle();
  ASSERT_NE(view.nextMusicDialog(), nullptr);
  EXPECT_EQ(view.nextMusicDialog()->numberOfRows(0), 0);
  delete view.nextMusicDialog();
  ui::settle();
  DialogBaseView::setHostWindow(nullptr);
}
