// The search and shuffle rows of a list screen are laid only where the screen lists them: a
// screen that fills the first rows with rows of its own (a streaming service's songs) gets no
// search field over its first song, and one that lists no row there gets none that nobody holds.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QPushButton>

#include "playback/control/ControllerTestSupport.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/list/ListTestSupport.h"
#include "shell/list/OvTableViewController.h"
#include "shell/list/RepeatShuffleCell.h"
#include "shell/list/SearchCell.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using listtest::SectionedQuery;

namespace {

// A list that shows either the library's rows (with their option rows) or `ownRows` rows of its
// own in one section, as the song list does for a streaming source.
class OwnRowsList : public shell::OvTableViewController {
 public:
  std::optional<int> ownRows;
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override { return SectionedQuery::letters(1, 3); }
  void updateCell(QVariant& cell, ui::IndexPath, const Item& item) override {
    cell = QString::fromStdString(item ? item->title().value_or("") : "?");
  }
  int numberOfSections() const override { return ownRows ? 1 : OvTableViewController::numberOfSections(); }
  int numberOfRows(int section) const override {
    if (ownRows) return section == 0 ? *ownRows : 0;
    return OvTableViewController::numberOfRows(section);
  }
  QString cellKind(ui::IndexPath path) const override {
    return ownRows ? QStringLiteral("OwnCell") : OvTableViewController::cellKind(path);
  }
  QVariant cellData(ui::IndexPath path) const override {
    return ownRows ? QVariant(QStringLiteral("own %1").arg(path.row)) : OvTableViewController::cellData(path);
  }
};

class ListOptionRows : public testing::Test {
 protected:
  ListOptionRows() { shell::installListPlayManager(controller.manager.get()); }
  ~ListOptionRows() override {
    stack.reset();
    shelltest::drain();
    shell::installListPlayManager(nullptr);
  }
  void show(std::optional<int> ownRows) {
    list = new OwnRowsList;
    list->ownRows = ownRows;
    list->setDeviceType(1);
    list->setShowShuffleCell(true);
    stack = std::make_unique<shell::TabContentsNavigationController>(list);
    stack->resize(360, 400);
    stack->show();
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
    shelltest::drain();
  }
  QWidget* widgetAt(int row) const {
    const QModelIndex at = list->tableView()->model()->indexFor({0, row});
    return at.isValid() ? list->tableView()->view()->indexWidget(at) : nullptr;
  }

  controltest::Controller controller;
  OwnRowsList* list = nullptr;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

TEST_F(ListOptionRows, OnlyTheRowsTheScreenListsAsOptionRowsGetTheirWidgets) {
  // The library's rows: the search and the shuffle row where the layout puts them.
  show(std::nullopt);
  EXPECT_NE(qobject_cast<shell::SearchCell*>(widgetAt(0)), nullptr);
  EXPECT_NE(qobject_cast<shell::RepeatShuffleCell*>(widgetAt(1)), nullptr);

  // Rows of its own: nothing over them, however often the list reloads.
  list->ownRows = 5;
  for (int reload = 0; reload < 3; ++reload) {
    list->reloadData();
    shelltest::drain();
    for (int row = 0; row < 5; ++row) EXPECT_EQ(widgetAt(row), nullptr) << reload << " " << row;
  }
  // No row at all: no widget is made for a row that is not there (the view would not take it,
  // and it would be left to leak).
  list->ownRows = 0;
  list->reloadData();
  shelltest::drain();
  EXPECT_TRUE(list->findChildren<shell::SearchCell*>().isEmpty());

  // Back to the library's rows: the option rows again.
  list->ownRows.reset();
  list->reloadData();
  shelltest::drain();
  EXPECT_NE(qobject_cast<shell::SearchCell*>(widgetAt(0)), nullptr);
  EXPECT_NE(qobject_cast<shell::RepeatShuffleCell*>(widgetAt(1)), nullptr);
}

// The row's repeat, shuffle and play are image buttons of the project's art, their words as
// tooltip and accessible name; only edit carries its word.
TEST_F(ListOptionRows, TheShuffleRowsButtonsAreImagesWithTheirWordsAsTooltips) {
  show(std::nullopt);
  auto* row = qobject_cast<shell::RepeatShuffleCell*>(widgetAt(1));
  ASSERT_NE(row, nullptr);
  row->setMode(2);
  struct Case {
    const char* button;
    const char* image;
    const char* word;
  };
  for (const Case& c : {Case{"oRepeatBtn", "btn_list_repeat", "IDS_BTN_REPEAT"},
                        Case{"oShuffleBtn", "btn_list_shuffle", "IDS_BTN_SHUFFLE"},
                        Case{"oCenterShuffleBtn", "btn_list_shuffle", "IDS_BTN_SHUFFLE"},
                        Case{"oPlayBtn", "btn_list_play", "IDS_BTN_PLAY"}}) {
    SCOPED_TRACE(c.button);
    auto* button = row->findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->iconSize(), QSize(shell::RepeatShuffleCell::kImageSide, shell::RepeatShuffleCell::kImageSide));
    EXPECT_EQ(button->property("imageName").toString(), QString::fromLatin1(c.image));
    EXPECT_TRUE(ui::ImageStore::exists(QString::fromLatin1(c.image))) << "the project ships the art";
    EXPECT_EQ(button->toolTip(), ui::Strings::ids(c.word));
    EXPECT_EQ(button->accessibleName(), ui::Strings::ids(c.word));
  }
  auto* edit = row->findChild<QPushButton*>("oEditBtn");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), ui::Strings::ids("IDS_BTN_EDIT"));
  EXPECT_FALSE(ui::ImageStore::missingNames().contains(QStringLiteral("btn_list_shuffle")));
}

}  // namespace
