// The row under the search row of song and album lists: by its mode a centred shuffle button,
// a repeat and shuffle pair, or a centred shuffle button with play (and edit) beside it. It
// keeps no play state: each tap goes to its delegate, the list screen.
#pragma once

#include <QWidget>
#include <cstdint>

class QPushButton;
class QHBoxLayout;

namespace shell {

class RepeatShuffleCell;

class RepeatShuffleCellDelegate {
 public:
  virtual ~RepeatShuffleCellDelegate() = default;
  virtual void repeatShuffleCellPlayShuffle(RepeatShuffleCell& cell) = 0;
  virtual void repeatShuffleCellPlayRepeat(RepeatShuffleCell& cell) = 0;
  virtual void repeatShuffleCellEdit(RepeatShuffleCell& cell) = 0;
  virtual void repeatShuffleCellPlay(RepeatShuffleCell& cell) = 0;
};

// RepeatShuffleCellMode: which buttons show.
enum RepeatShuffleCellMode : int64_t {
  RepeatShuffleCellModeShuffle = 0,         // the centred shuffle button
  RepeatShuffleCellModeRepeatShuffle = 1,   // repeat and shuffle
  RepeatShuffleCellModeShuffleEditPlay = 2, // centred shuffle, edit and play
  RepeatShuffleCellModeShufflePlay = 3,     // centred shuffle and play
};

class RepeatShuffleCell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 44;
  // The side of the repeat, shuffle and play images.
  static constexpr int kImageSide = 28;
  // The right margin that leaves room for the section index column.
  static constexpr int kCellRightMargin = 28;
  static constexpr int kCellLeftMargin = 12;

  explicit RepeatShuffleCell(QWidget* parent = nullptr);

  int64_t mode() const { return mode_; }
  // Shows the buttons of the mode; any other value hides all five.
  void setMode(int64_t mode);
  void setIndexTitlesHide(bool hide);
  void setDelegate(RepeatShuffleCellDelegate* delegate) { delegate_ = delegate; }
  double heightWithTableView(const QWidget* table) const { return kHeight; }
  int rightMargin() const;
  int leftMargin() const;

  void playRepeat();
  void playShuffle();
  void editAction();
  void playAction();

 private:
  QHBoxLayout* layout_;
  QPushButton* repeatBtn_;
  QPushButton* shuffleBtn_;
  QPushButton* centerShuffleBtn_;
  QPushButton* editBtn_;
  QPushButton* playBtn_;
  int64_t mode_ = 0;
  RepeatShuffleCellDelegate* delegate_ = nullptr;
};

}  // namespace shell
