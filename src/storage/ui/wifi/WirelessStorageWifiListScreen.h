// What the Wi-Fi storage's network screens have in common: one section of rows without section
// headers, index, edit actions or library query, drawn from the base list's description, and a
// running indicator over the list while a background load is on its way.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"

class QProgressBar;

namespace storageui {

class WirelessStorageWifiListScreen : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit WirelessStorageWifiListScreen(QWidget* parent = nullptr);

  // A load is on its way (the indicator shows).
  bool isLoading() const { return loading_; }
  QProgressBar* oProgressView() const { return progressView_; }

  int numberOfSections() const override { return 1; }
  int headerHeight(int) const override { return 0; }
  QString headerTitle(int) const override { return {}; }
  QStringList sectionIndexTitles() const override { return {}; }
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  // The hidden indicator, made once the list is loaded.
  void makeProgressView();
  void setLoading(bool loading);
  // Background work holds this weakly: it finds the screen gone when the token is.
  std::weak_ptr<int> aliveToken() const { return alive_; }

 private:
  QProgressBar* progressView_ = nullptr;
  bool loading_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace storageui
