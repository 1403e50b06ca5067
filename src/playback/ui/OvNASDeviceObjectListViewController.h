// One container of a media server: its sub-containers as folder rows and its tracks as song
// rows, loaded page by page as the list scrolls (NASDeviceObjectListModel). A folder opens the
// next container; a song plays the songs loaded so far from that one. The playing song shows
// its mark, following the music. A progress indicator shows while the first page loads.
#pragma once

#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "playback/ui/models/NASDeviceObjectListModel.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/Scheduler.h"

class QProgressBar;

namespace mediacell {
class MediaCellLoader;
}

namespace playbackui {

class OvNASDeviceObjectListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvNASDeviceObjectListViewController(QWidget* parent = nullptr);
  ~OvNASDeviceObjectListViewController() override;

  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) override;
  // The filter's server and container; empty when the filter is of another kind.
  std::string udn() const;
  std::string objectId() const;
  NASDeviceObjectListModel* model() const { return model_.get(); }
  ItemList allItems() const { return model_ ? model_->allItems() : ItemList{}; }
  QProgressBar* oProgressView() const { return progressView_; }

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;

  // The table scrolled (or was laid out): the offset is kept and the next page asked for when
  // the last row in sight nears the end.
  void scrollViewDidScroll();

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  bool isEmptyDataSource() const override { return model_ && model_->isEmptyDataSource(); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void makeModel();
  void placeProgressView();
  void restoreScrollOffset();

  std::unique_ptr<NASDeviceObjectListModel> model_;
  mediacell::MediaCellLoader* loader_ = nullptr;
  QProgressBar* progressView_ = nullptr;
  // From a reload until the rows are laid out again, the table's own offset changes are not
  // the user's and the kept offset is put back.
  bool restoring_ = false;
  ui::DelayedCall restoreCall_;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace playbackui
