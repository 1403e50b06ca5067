// The up-next dialog over a 20,000-song queue: moves to and from both ends, straight and after
// the queue changed under the open dialog, and a queue emptied while it is open.
#include <gtest/gtest.h>

#include <QWidget>

#include "screens/nowplaying/NextMusicDialogView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using namespace nowplayingtest;

namespace {

class UpNextLongList : public NowPlayingFixture {
 protected:
  static constexpr int kSongs = 20000;
  void SetUp() override {
    NowPlayingFixture::SetUp();
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
    playAlbum(kSongs);
    dialog = new NextMusicDialogView(*controller.manager, &window);
  }
  void TearDown() override {
    delete dialog;
    DialogBaseView::setHostWindow(nullptr);
    NowPlayingFixture::TearDown();
  }
  std::string upcoming(size_t index) { return *controller->getPlayingItemList().at(index)->title(); }
  void drag(int from, int to) { dialog->oTableView()->model()->moveRow({0, from}, {0, to}); }
  QWidget window;
  QPointer<NextMusicDialogView> dialog;
};

}  // namespace

TEST_F(UpNextLongList, MovesAtBothEnds) {
  const int last = kSongs - 2;  // the rows leave out the song playing
  ASSERT_EQ(dialog->numberOfRows(0), last + 1);
  drag(0, last);
  EXPECT_EQ(upcoming(1), "Track 3");
  EXPECT_EQ(upcoming(kSongs - 1), "Track 2");
  drag(last, 0);
  EXPECT_EQ(upcoming(1), "Track 2");
  EXPECT_EQ(upcoming(kSongs - 1), std::string("Track ") + std::to_string(kSongs));
  // After a track change the dialog has read the queue again; moves still land at the ends.
  controller.engine->finishSongAndAdvance();
  controltest::drainMainQueue();
  ASSERT_EQ(upcoming(0), "Track 2");
  ASSERT_EQ(dialog->numberOfRows(0), last);
  drag(last - 1, 0);
  EXPECT_EQ(upcoming(1), std::string("Track ") + std::to_string(kSongs));
  drag(0, last - 1);
  EXPECT_EQ(upcoming(kSongs - 2), std::string("Track ") + std::to_string(kSongs));
}

TEST_F(UpNextLongList, AMoveAfterTheQueueChangedUnseenStillMovesTheDraggedSongToTheEnd) {
  const int last = kSongs - 2;
  // Another screen puts a song to play next; the dialog has not seen it.
  controller->insertSongAtTopIndex(albumSong("Interlude"));
  ASSERT_EQ(upcoming(1), "Interlude");
  drag(0, last);  // Track 2, dragged to the end
  EXPECT_EQ(upcoming(kSongs), "Track 2");
  EXPECT_EQ(upcoming(1), "Interlude");
  drag(dialog->numberOfRows(0) - 1, 0);  // and back to the top of the rows
  EXPECT_EQ(upcoming(1), "Track 2");
}

TEST_F(UpNextLongList, AQueueEmptiedWhileOpenMovesNothing) {
  controller->clearPlaylist();
  drag(0, 5);
  EXPECT_TRUE(controller->getPlayingItemList().empty());
  EXPECT_EQ(dialog->numberOfRows(0), 0) << "the dialog shows the queue as it is";
}
