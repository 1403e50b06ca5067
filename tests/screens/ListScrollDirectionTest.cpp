// The scroll bars of the album screen and of the library tab's top list against what they
// show: a list that fits shows no bar; one that overflows starts with its thumb at the top
// while its first rows are at the top, and a drag of the thumb down moves the rows up, and
// back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <memory>

#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/UserDefaults.h"
#include "playback/control/ControllerTestSupport.h"
#include "screens/library/LibraryFixture.h"
#include "screens/library/LibraryScreens.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/ScrollBarDrag.h"
#include "ui/kit/Appearance.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

// An album of `count` songs.
struct Songs : BaseMediaQuery {
  std::vector<std::shared_ptr<BaseMediaItem>> songs;
  explicit Songs(int count) {
    for (int i = 0; i < count; ++i) songs.push_back(controltest::song("song " + std::to_string(i) + ".flac"));
  }
  bool loadSongsWithFilter(const BaseMediaQueryFilter&) override { return true; }
  uint64_t mediaItemCount() const override { return songs.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t i) override { return i < songs.size() ? songs[i] : nullptr; }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return songs; }
};

class ListScrollDirection : public testing::Test {
 protected:
  ListScrollDirection() {
    screens::registerLibraryScreens();
    shell::installListPlayManager(controller.manager.get());
    shell::installListLoadExecutor([](std::function<void()> task) { task(); });
    qApp->setStyleSheet(ui::Appearance::styleSheet());
  }
  ~ListScrollDirection() override {
    stack.reset();
    librarytest::settle();
    qApp->setStyleSheet({});
    shell::registerMediaQueryMaker(1, {});
    shell::installListLoadExecutor({});
    shell::installListPlayManager(nullptr);
  }

  void showAlbum(int songs, int height) {
    shell::registerMediaQueryMaker(1, [songs] { return std::make_unique<Songs>(songs); });
    auto* container = new shell::ListContainerViewController(ViewTypeAlbumMusicList);
    container->setFilter(BaseMediaQueryFilter::filter());
    container->setDeviceType(1);
    container->setMediaItem(Songs(1).songs[0]);
    showContainer(container, height);
  }
  void showLibraryRoot(int height) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(TabTypeLibrary, kSelectedTabTypeKey);
    defaults.setInteger(1, selectedDeviceTypeKeyOfTabType(TabTypeLibrary));
    showContainer(new shell::ListContainerViewController(ViewTypeLibraryView), height);
  }
  void showContainer(shell::ListContainerViewController* container, int height) {
    stack = std::make_unique<shell::TabContentsNavigationController>(container);
    stack->resize(390, height);
    stack->show();
    container->beginAppearanceTransition(true, false);
    container->endAppearanceTransition();
    librarytest::settle();
    list = qobject_cast<shell::OvTableViewController*>(container->contentVC());
    ASSERT_NE(list, nullptr);
  }

  ui::SectionListView* view() const { return list->tableView()->view(); }
  QScrollBar* bar() const { return view()->verticalScrollBar(); }
  // How far the content has moved up: the distance of its first row above the viewport's top.
  int contentOffset() const {
    const ui::IndexPath first = view()->geometry().at(0);
    ui::TableModel* model = list->tableView()->model();
    const QModelIndex index = first.row < 0 ? model->headerIndex(first.section) : model->indexFor(first);
    return -view()->visualRect(index).top();
  }
  // More rows than the viewport holds, beyond the option rows that may hide above them.
  bool overflows() const { return view()->geometry().totalHeight() > view()->viewport()->height() + 80; }
  QRect thumb() const { return uitest::scrollBarThumb(bar()); }
  void dragThumb(int dy) {
    uitest::dragScrollBarThumb(bar(), dy);
    librarytest::settle();
  }

  // The bar shows only over content that overflows, and then runs the same way as the rows.
  void checkBarFollowsTheRows() {
    const bool overflowing = overflows();
    EXPECT_EQ(bar()->isVisible(), overflowing);
    // Whatever is hidden above (the search row), the value is the content's offset.
    EXPECT_EQ(bar()->value(), contentOffset());
    if (!overflowing) return;
    EXPECT_LT(thumb().top(), bar()->height() / 10) << "the thumb is not at the top while the rows are";
    const int start = contentOffset();
    dragThumb(bar()->height() / 4);
    const int down = contentOffset();
    EXPECT_GT(down, start) << "dragging the thumb down did not move the rows up";
    EXPECT_EQ(bar()->value(), down);
    dragThumb(-bar()->height() / 8);
    EXPECT_LT(contentOffset(), down) << "dragging the thumb up did not move the rows down";
    EXPECT_EQ(bar()->value(), contentOffset());
  }

  controltest::Controller controller;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
  shell::OvTableViewController* list = nullptr;
};

TEST_F(ListScrollDirection, AlbumScreen) {
  struct Case {
    int songs, height;
  } cases[] = {{3, 700}, {3, 420}, {30, 700}, {30, 420}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.songs << " songs in " << c.height);
    showAlbum(c.songs, c.height);
    checkBarFollowsTheRows();
    stack.reset();
    librarytest::settle();
  }
}

TEST_F(ListScrollDirection, LibraryRoot) {
  for (int height : {800, 420, 260}) {
    SCOPED_TRACE(testing::Message() << "height " << height);
    showLibraryRoot(height);
    checkBarFollowsTheRows();
    stack.reset();
    librarytest::settle();
  }
}

}  // namespace
