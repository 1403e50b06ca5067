// The up-next dialog over the controller: its rows are the songs after the current one, a move
// reorders them in the dialog and in the controller, and a move made after the track changed or
// the queue was edited elsewhere still moves the song that was dragged.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include "screens/nowplaying/NextMusicDialogView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using namespace nowplayingtest;

namespace {

class UpNext : public NowPlayingFixture {
 protected:
  void SetUp() override {
    NowPlayingFixture::SetUp();
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
  }
  void TearDown() override {
    delete dialog;
    DialogBaseView::setHostWindow(nullptr);
    NowPlayingFixture::TearDown();
  }
  NextMusicDialogView& openDialog() {
    dialog = new NextMusicDialogView(*controller.manager, &window);
    return *dialog;
  }
  // Titles of the controller's list from the current song on.
  std::vector<std::string> upcoming() {
    std::vector<std::string> titles;
    for (const auto& item : controller->getPlayingItemList()) titles.push_back(item->title().value_or("?"));
    return titles;
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> titles;
    for (const auto& item : dialog->mediaItems()) titles.push_back(item->title().value_or("?"));
    return titles;
  }
  QWidget window;
  QPointer<NextMusicDialogView> dialog;
};

using Titles = std::vector<std::string>;

}  // namespace

TEST_F(UpNext, MovesTable) {
  struct Case {
    int from, to;
    Titles expected;  // from the current song on
  };
  const std::vector<Case> cases = {
      {0, 2, {"Track 1", "Track 3", "Track 4", "Track 2", "Track 5"}},
      {3, 0, {"Track 1", "Track 5", "Track 2", "Track 3", "Track 4"}},
      {1, 2, {"Track 1", "Track 2", "Track 4", "Track 3", "Track 5"}},
      {2, 2, {"Track 1", "Track 2", "Track 3", "Track 4", "Track 5"}},
      {0, 9, {"Track 1", "Track 2", "Track 3", "Track 4", "Track 5"}},  // outside the list: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    album.clear();
    playAlbum(5);
    delete dialog;
    NextMusicDialogView& view = openDialog();
    ASSERT_EQ(view.numberOfRows(0), 4);
    view.oTableView()->model()->moveRow({0, c.from}, {0, c.to});
    EXPECT_EQ(upcoming(), c.expected);
    EXPECT_EQ(rows(), c.expected) << "the dialog shows the new order";
  }
}

TEST_F(UpNext, TheLastSongOrNoListGivesNoRows) {
  EXPECT_EQ(openDialog().numberOfRows(0), 0) << "no list at all";
  delete dialog;
  playAlbum(3);
  ASSERT_TRUE(controller->playAtIndex(2));
  EXPECT_EQ(openDialog().numberOfRows(0), 0);
}

TEST_F(UpNext, ATrackChangeWhileOpenStillMovesTheDraggedSongs) {
  playAlbum(5);
  NextMusicDialogView& view = openDialog();
  // The track changes while the dialog is open: Track 2 plays now.
  controller.engine->finishSongAndAdvance();
  controltest::drainMainQueue();
  ASSERT_EQ(upcoming().front(), "Track 2");
  EXPECT_EQ(rows().front(), "Track 2") << "the dialog reads the list again";
  // The user drags the first row shown (Track 3) behind Track 4.
  view.oTableView()->model()->moveRow({0, 0}, {0, 1});
  EXPECT_EQ(upcoming(), (Titles{"Track 2", "Track 4", "Track 3", "Track 5"}));
}

TEST_F(UpNext, AQueueEditedElsewhereMovesTheDraggedSongByIdentity) {
  playAlbum(4);
  NextMusicDialogView& view = openDialog();
  ASSERT_EQ(rows(), (Titles{"Track 1", "Track 2", "Track 3", "Track 4"}));
  // Another screen puts a song to play next; the dialog has not seen it.
  auto inserted = albumSong("Interlude");
  controller->insertSongAtTopIndex(inserted);
  ASSERT_EQ(upcoming(), (Titles{"Track 1", "Interlude", "Track 2", "Track 3", "Track 4"}));
  // Dragging Track 4 (shown in row 2) to the top of the rows puts it before Track 2, not an
  // index-shifted neighbour in its place.
  view.oTableView()->model()->moveRow({0, 2}, {0, 0});
  EXPECT_EQ(upcoming(), (Titles{"Track 1", "Interlude", "Track 4", "Track 2", "Track 3"}));
  EXPECT_EQ(rows(), upcoming());
}

TEST_F(UpNext, OkCallsTheHandlerAndCloses) {
  playAlbum(2);
  int64_t answered = -1;
  dialog = NextMusicDialogView::showWithHandler(*controller.manager,
                                                [&answered](DialogBaseView&, int64_t index) { answered = index; });
  ui::settle();
  dialog->okButton()->click();
  ui::settle();
  EXPECT_EQ(answered, dialog ? dialog->cancelButtonIndex() : 0);
  EXPECT_TRUE(!dialog || dialog->isDisimised());
}
