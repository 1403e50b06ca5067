// The edit form of a storage folder list: file rows carry check boxes, a tap ticks or unticks
// the file, folders open the next folder with the same ticks, and the list container's edit
// button works on the ticked files. Ticks are dropped when the application goes to the
// background and, on the removable volume, when it closes or is unplugged.
#pragma once

#include "storage/ui/lists/OvStorageFileListViewController.h"

class OvEditStorageFileCheckStatus;

namespace storageui {

class OvEditStorageFileListViewController : public OvStorageFileListViewController {
  Q_OBJECT
 public:
  explicit OvEditStorageFileListViewController(QWidget* parent = nullptr);

  bool visible() const { return visible_; }
  std::shared_ptr<OvEditStorageFileCheckStatus> checkStatus() const;
  void updateCheckOfItem(const Item& item, bool checked, ui::IndexPath path);
  void resestCheckStatus();
  void storageFileManagerDidChangeFile() override;

 protected:
  QVariant fileCellData(const Item& item) const override;
  void tableViewDidSelectRowAtIndexPath(ui::IndexPath path, const Item& item) override;
  void willAppear(bool animated) override;
  void willDisappear(bool animated) override;
  void setDeviceType(int64_t deviceType) override;

 private:
  void didChangeCheckCount();
  bool visible_ = false;
  std::vector<platform::ObserverToken> editObservers_;
};

}  // namespace storageui
