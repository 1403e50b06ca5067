// The repeat/shuffle row shows exactly the buttons of its mode and reports each tap.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "shell/list/RepeatShuffleCell.h"
#include "shell/list/SearchCell.h"

namespace {

// Joins the names with single spaces in the order of the array, not of the layout, so a whole row
// compares as one string. The cell is never shown, so isVisible() would be false for every button;
// isHidden() follows the button's own state.
std::string shownButtons(const shell::RepeatShuffleCell& cell) {
  std::string shown;
  for (const char* name : {"oRepeatBtn", "oShuffleBtn", "oCenterShuffleBtn", "oEditBtn", "oPlayBtn"}) {
    auto* button = cell.findChild<QPushButton*>(name);
    if (button && !button->isHidden()) shown += std::string(shown.empty() ? "" : " ") + name;
  }
  return shown;
}

TEST(RepeatShuffleCell, ShowsExactlyTheButtonsOfItsMode) {
  shell::RepeatShuffleCell cell;
  EXPECT_EQ(shownButtons(cell), "oCenterShuffleBtn");  // never set: the centred shuffle button
  struct Case {
    int64_t mode;
    const char* shown;
  };
  // One cell runs through all the modes, so each must also hide what the last one showed: going
  // from 2 to 1 removes three buttons and brings in two. Modes outside 0 to 3 show none, rather
  // than falling back to mode 0.
  for (const Case& c : {Case{2, "oCenterShuffleBtn oEditBtn oPlayBtn"}, Case{1, "oRepeatBtn oShuffleBtn"},
                        Case{3, "oCenterShuffleBtn oPlayBtn"}, Case{0, "oCenterShuffleBtn"}, Case{7, ""},
                        Case{-1, ""}}) {
    cell.setMode(c.mode);
    EXPECT_EQ(shownButtons(cell), c.shown) << c.mode;
  }
}

TEST(RepeatShuffleCell, IndexRoomAndTapsGoToTheDelegate) {
  // Each callback adds one letter, so a single string checks which calls came, how often and in
  // what order.
  struct Recorder : shell::RepeatShuffleCellDelegate {
    std::string taps;
    void repeatShuffleCellPlayShuffle(shell::RepeatShuffleCell&) override { taps += "S"; }
    void repeatShuffleCellPlayRepeat(shell::RepeatShuffleCell&) override { taps += "R"; }
    void repeatShuffleCellEdit(shell::RepeatShuffleCell&) override { taps += "E"; }
    void repeatShuffleCellPlay(shell::RepeatShuffleCell&) override { taps += "P"; }
  } recorder;
  shell::RepeatShuffleCell cell;
  cell.setIndexTitlesHide(true);
  EXPECT_EQ(cell.rightMargin(), cell.leftMargin());
  cell.setIndexTitlesHide(false);
  EXPECT_EQ(cell.rightMargin(), shell::RepeatShuffleCell::kCellRightMargin);

  // Had this call been kept for later, the string would start with an extra S.
  cell.playShuffle();  // no delegate yet: nothing happens
  cell.setDelegate(&recorder);
  cell.setMode(1);
  cell.findChild<QPushButton*>("oRepeatBtn")->click();
  cell.findChild<QPushButton*>("oShuffleBtn")->click();
  // Both shuffle buttons report the same callback, hence the double S: R and S from mode 1, then
  // S, E and P from mode 2.
  cell.setMode(2);
  cell.findChild<QPushButton*>("oCenterShuffleBtn")->click();
  cell.findChild<QPushButton*>("oEditBtn")->click();
  cell.findChild<QPushButton*>("oPlayBtn")->click();
  EXPECT_EQ(recorder.taps, "RSSEP");
}

// Only the change made on the field itself is reported: "kept" goes in through the cell and adds
// nothing, "typed" adds one entry, and the clearing by stopSearch adds none.
TEST(SearchCell, SettingTheTextIsNoEditAndStopClearsIt) {
  struct Recorder : shell::SearchCellDelegate {
    std::vector<std::string> texts;
    void searchCellDidChangeText(shell::SearchCell&, const QString& text) override { texts.push_back(text.toStdString()); }
  } recorder;
  shell::SearchCell cell;
  cell.setDelegate(&recorder);
  cell.setText("kept");
  EXPECT_TRUE(recorder.texts.empty());
  cell.field()->setText("typed");
  cell.stopSearch();
  EXPECT_EQ(cell.text(), "");
  EXPECT_EQ(recorder.texts, std::vector<std::string>{"typed"});
  EXPECT_EQ(shell::SearchCell::cellHeight(), 34);
}

}  // namespace
