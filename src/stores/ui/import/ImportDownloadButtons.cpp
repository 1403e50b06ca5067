/*
 * Keeps one spinner counter for all download buttons of a list, and decides which mouse events
 * belong to a button rather than its row. Nothing here watches the cells, so the owner has to call
 * updateSpinner when their states change.
 */
#include "stores/ui/import/ImportDownloadButtons.h"

#include <QMouseEvent>
#include <algorithm>

#include "stores/ui/import/ImportCells.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"

namespace storesui {

namespace {
// A row shows its download button only where it has no disclosure arrow.
bool showsDownloadButton(const ImportSongCell& cell) { return cell.isArrowHidden() && !cell.isDownloadActionHidden(); }
}  // namespace

ImportDownloadButtons::ImportDownloadButtons(std::function<void()> repaint) {
  spinnerTimer_.setInterval(83);
  QObject::connect(&spinnerTimer_, &QTimer::timeout, [this, repaint = std::move(repaint)] {
    spinnerStep_ = (spinnerStep_ + 1) % 12;
    repaint();
  });
}

void ImportDownloadButtons::updateSpinner(const std::vector<std::unique_ptr<ImportSongCell>>& cells) {
  const bool waiting = std::any_of(cells.begin(), cells.end(), [](const auto& cell) {
    return cell && showsDownloadButton(*cell) && cell->downloadActionView().isIndicatorAnimating();
  });
  // Starting a running timer would begin its 83 ms again, so frequent calls could hold the spinner
  // still.
  if (waiting && !spinnerTimer_.isActive()) spinnerTimer_.start();
  if (!waiting) spinnerTimer_.stop();
}

bool ImportDownloadButtons::takeClick(QEvent* event, ui::SectionListView& view,
                                      const std::function<ImportSongCell*(ui::IndexPath)>& cellAt) {
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
      event->type() != QEvent::MouseButtonDblClick)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();
  const QModelIndex index = view.indexAt(at);
  ImportSongCell* cell = index.isValid() ? cellAt(ui::TableModel::pathOf(index)) : nullptr;
  // Tests the rectangle the row painter draws in, so the click area matches the visible button.
  if (!cell || mouse->button() != Qt::LeftButton || !showsDownloadButton(*cell) ||
      !ImportSongCell::downloadRect(view.visualRect(index)).contains(at))
    return false;
  // Only the release acts, but press and double click are claimed too, so the row does not react
  // to them.
  if (event->type() == QEvent::MouseButtonRelease) cell->downloadActionView().touchesEnded();
  return true;
}

}  // namespace storesui
