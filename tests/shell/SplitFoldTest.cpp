// The wide layout's two columns fold to the first when the window narrows and come back when it
// widens: folded, the first column takes the whole width and a screen in it no longer finds a
// split to open its next screen beside it. A page a row opened stays open through the fold, and
// a split made in a narrow window shows two columns once it widens. In the wide layout the first
// column gets the room its titles need, or the split folds where both columns cannot have theirs.
#include <gtest/gtest.h>

#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "shell/FormFactor.h"
#include "shell/frame/SplitViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Screen.h"
#include "ui/kit/Settle.h"
#include "ui/kit/WholeTextWidth.h"

namespace {

class SplitFold : public ::testing::Test {
 protected:
  void SetUp() override { shell::setPad(true); }
  void TearDown() override { shell::setPad(false); }
};

TEST_F(SplitFold, NarrowingFoldsToTheFirstColumnAndWideningShowsBoth) {
  auto* listScreen = new ui::Screen;
  auto* detailScreen = new ui::Screen;
  shell::SplitViewController split(new ui::NavStack(listScreen), new ui::NavStack(detailScreen));
  split.resize(1000, 600);
  split.show();
  ui::settle();
  ASSERT_TRUE(split.secondary()->isVisible());
  EXPECT_EQ(shell::SplitViewController::showingTwoColumnsAround(listScreen), &split);

  shell::setPad(false);
  ui::settle();
  EXPECT_TRUE(split.isFolded());
  EXPECT_FALSE(split.secondary()->isVisible());
  EXPECT_EQ(split.primary()->width(), split.width());
  EXPECT_EQ(shell::SplitViewController::showingTwoColumnsAround(listScreen), nullptr);
  EXPECT_EQ(shell::SplitViewController::showingTwoColumnsAround(detailScreen), nullptr);
  // A detail chosen meanwhile waits, hidden, for the wide window.
  auto* chosen = new ui::Screen;
  split.setSecondary(new ui::NavStack(chosen));
  ui::settle();
  EXPECT_FALSE(split.secondary()->isVisible());
  EXPECT_EQ(split.primary()->width(), split.width());

  shell::setPad(true);
  ui::settle();
  EXPECT_FALSE(split.isFolded());
  EXPECT_TRUE(split.secondary()->isVisible());
  EXPECT_TRUE(chosen->isVisible());
  EXPECT_NEAR(double(split.primary()->width()) / split.width(), 0.4, 0.02);
}

// A shown split of a list and the page the split opens with, made by the split when needed.
struct ShownSplit {
  ui::Screen* list = new ui::Screen;
  int pagesMade = 0;
  QPointer<ui::Screen> firstPage;
  shell::SplitViewController split{new ui::NavStack(list), [this] {
                                     ++pagesMade;
                                     firstPage = new ui::Screen;
                                     return new ui::NavStack(firstPage);
                                   }};
  ShownSplit() {
    split.resize(1000, 600);
    split.show();
    split.beginAppearanceTransition(true, false);
    split.endAppearanceTransition();
    ui::settle();
  }
  void layout(bool wide) {
    shell::setPad(wide);
    ui::settle();
  }
};

TEST_F(SplitFold, APageARowOpenedStaysOpenThroughTheFoldAndGoesBackBesideTheList) {
  ShownSplit s;
  ASSERT_EQ(s.pagesMade, 1);
  QPointer<ui::Screen> page = new ui::Screen;
  s.split.setSecondary(new ui::NavStack(page));
  ui::settle();

  s.layout(false);
  ASSERT_TRUE(page);
  EXPECT_EQ(s.split.primary()->screens(), (std::vector<ui::Screen*>{s.list, page}));
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(page->isVisibleScreen());
  EXPECT_FALSE(s.list->isVisibleScreen());
  EXPECT_EQ(s.split.primary()->width(), s.split.width());
  EXPECT_EQ(shell::SplitViewController::showingTwoColumnsAround(page), nullptr);

  s.layout(true);
  ASSERT_TRUE(page);
  EXPECT_EQ(s.split.primary()->screens(), std::vector<ui::Screen*>{s.list});
  EXPECT_EQ(s.split.secondary()->topScreen(), page.data());
  EXPECT_TRUE(page->isVisible());
  EXPECT_TRUE(page->isVisibleScreen());
  EXPECT_TRUE(s.list->isVisibleScreen());
  EXPECT_EQ(shell::SplitViewController::showingTwoColumnsAround(page), &s.split);
  EXPECT_NEAR(double(s.split.primary()->width()) / s.split.width(), 0.4, 0.02);

  // Closed in the one column, the page leaves the second column to the first page again.
  s.layout(false);
  ASSERT_NE(s.split.primary()->pop(false), nullptr);
  ui::settle();
  EXPECT_FALSE(page) << "the closed page goes";
  s.layout(true);
  EXPECT_EQ(s.pagesMade, 2);
  EXPECT_EQ(s.split.secondary()->topScreen(), s.firstPage.data());
  EXPECT_TRUE(s.firstPage->isVisibleScreen());
}

TEST_F(SplitFold, ThePageTheSplitOpenedWithWaitsHiddenAndOnePushedInTheOneColumnGoesBeside) {
  ShownSplit s;
  QPointer<ui::Screen> first = s.firstPage;
  s.layout(false);
  EXPECT_EQ(s.split.primary()->screens(), std::vector<ui::Screen*>{s.list}) << "the list shows, not the first page";
  EXPECT_TRUE(s.list->isVisibleScreen());
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->isVisibleScreen());

  auto* opened = new ui::Screen;
  s.split.primary()->push(opened, false);
  ui::settle();
  s.layout(true);
  EXPECT_EQ(s.split.primary()->screens(), std::vector<ui::Screen*>{s.list});
  EXPECT_EQ(s.split.secondary()->screens(), std::vector<ui::Screen*>{opened});
  EXPECT_TRUE(opened->isVisibleScreen());
  ui::settle();
  EXPECT_FALSE(first) << "the page it replaced goes";
  EXPECT_EQ(s.pagesMade, 1);
}

TEST_F(SplitFold, MadeInANarrowWindowItShowsTheListAloneUntilTheWindowWidens) {
  shell::setPad(false);
  ShownSplit s;
  EXPECT_TRUE(s.split.isFolded());
  EXPECT_EQ(s.pagesMade, 0) << "nothing is made for a column not shown";
  EXPECT_FALSE(s.split.secondary()->isVisible());
  EXPECT_EQ(s.split.primary()->width(), s.split.width());
  EXPECT_TRUE(s.list->isVisibleScreen());

  s.layout(true);
  EXPECT_FALSE(s.split.isFolded());
  EXPECT_EQ(s.pagesMade, 1);
  ASSERT_TRUE(s.firstPage);
  EXPECT_TRUE(s.firstPage->isVisible());
  EXPECT_TRUE(s.firstPage->isVisibleScreen());
  EXPECT_NEAR(double(s.split.primary()->width()) / s.split.width(), 0.4, 0.02);
}

}  // namespace

namespace {

// A list whose titles need `need` px whole, filling its screen.
class TitledList : public QWidget, public ui::WholeTextWidth {
 public:
  int need = 0;
  int widthForWholeText() const override { return need; }
};

ui::Screen* screenWith(TitledList* list) {
  auto* screen = new ui::Screen;
  auto* layout = new QVBoxLayout(screen);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list);
  return screen;
}

}  // namespace

// In the wide layout the first column is given the room its list's titles need; where that room
// and the page beside it do not both fit, the split folds to one column, and unfolds once they do.
TEST_F(SplitFold, TheListGetsTheRoomItsTitlesNeedOrTheSplitFolds) {
  const struct {
    int width, listNeed, detailNeed;
    bool twoColumns;
  } cases[] = {
      {1000, 300, 0, true},   {1000, 560, 0, true},    {1000, 700, 0, false},
      {1000, 400, 650, false}, {1400, 700, 0, true},   {1400, 700, 600, true},
      {900, 0, 0, true},      {900, 600, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " px, the list needs " + std::to_string(c.listNeed) + ", the page " +
                 std::to_string(c.detailNeed));
    auto* list = new TitledList;
    list->need = c.listNeed;
    auto* detail = new TitledList;
    detail->need = c.detailNeed;
    shell::SplitViewController split(new ui::NavStack(screenWith(list)), new ui::NavStack(screenWith(detail)));
    split.resize(c.width, 600);
    split.show();
    ui::settle();
    split.resize(c.width - 1, 600);  // laid out now: asked again with what stands beside the lists
    ui::settle();
    EXPECT_EQ(!split.isFolded(), c.twoColumns);
    if (c.twoColumns) {
      EXPECT_TRUE(detail->isVisible());
      EXPECT_GE(list->width(), c.listNeed);
      EXPECT_GE(detail->width(), std::max(c.detailNeed, shell::SplitViewController::kMinimumDetailWidth));
      EXPECT_GE(list->width(), (c.width - 1) * 2 / 5 - 8) << "never less than its two fifths";
    } else {
      EXPECT_EQ(split.primary()->width(), split.width());
      // Wide enough again, both columns show.
      split.resize(c.listNeed + std::max(c.detailNeed, shell::SplitViewController::kMinimumDetailWidth) + 40, 600);
      ui::settle();
      EXPECT_FALSE(split.isFolded());
      EXPECT_GE(list->width(), c.listNeed);
    }
  }
}
