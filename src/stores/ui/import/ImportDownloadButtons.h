// What the purchase list and the album screen share about the download buttons of their rows:
// the spinner, which turns while any shown button waits (one step every 83 ms, twelve steps a
// turn), and a left click on a button, which the button takes instead of the row.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "ui/table/IndexPath.h"

class QEvent;

namespace ui {
class SectionListView;
}

namespace storesui {

class ImportSongCell;

class ImportDownloadButtons {
 public:
  // `repaint` redraws the rows at each step of the spinner.
  explicit ImportDownloadButtons(std::function<void()> repaint);

  // Read by the row painter.
  int* spinnerStep() { return &spinnerStep_; }
  // Runs the spinner while one of `cells` shows a waiting button, and stops it otherwise.
  void updateSpinner(const std::vector<std::unique_ptr<ImportSongCell>>& cells);
  // Gives a left click on a shown download button to the button (on its release); true when the
  // event was the button's and the row must not see it.
  static bool takeClick(QEvent* event, ui::SectionListView& view,
                        const std::function<ImportSongCell*(ui::IndexPath)>& cellAt);

 private:
  QTimer spinnerTimer_;
  int spinnerStep_ = 0;
};

}  // namespace storesui
