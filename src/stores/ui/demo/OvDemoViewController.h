// The demo songs' screen: an introduction with a link to the maker's page, the five demo files
// with their sizes under a note, and a word on the artist, in three sections. Clicking a song
// downloads it into the imported-file library after a confirmation (a warning on a metered
// connection; a failure at once when offline; nothing but a notice when it is already there),
// under a blocking progress dialog that keeps the screen on, and ends with a dialog saying how
// it went. One download at a time; the screen works on the main thread.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "library/model/BaseMediaQuery.h"
#include "shell/list/OvTableViewController.h"
#include "stores/demo/DemoDownload.h"
#include "stores/demo/OvDemoItem.h"

class DownloadProgressDialogView;

namespace storesui {

class OvDemoViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 30;

  struct Environment {
    // The five songs; none: those of the configured demo server (none when it is not set).
    std::optional<std::vector<std::shared_ptr<OvDemoItem>>> items;
    // The internet's reachability: 0 not reachable, 1 Wi-Fi or wired, 2 metered; empty: the
    // platform's monitor.
    std::function<int()> reachabilityStatus;
    DemoDownload::Environment download;
  };

  explicit OvDemoViewController(Environment environment = {}, QWidget* parent = nullptr);
  ~OvDemoViewController() override;

  // The three section title keys.
  static const std::vector<const char*>& sectionSource();
  const std::vector<std::shared_ptr<OvDemoItem>>& downloadItems() const { return downloadItems_; }
  DownloadProgressDialogView* progressDialog() const;
  // The library folder; none when there is none.
  std::optional<std::filesystem::path> downloadFolder() const;

  // Song row `row` (1 to 5) chosen: the checks and confirmations, then doDownload.
  void downloadItem(const std::shared_ptr<OvDemoItem>& item);
  void doDownload(const std::shared_ptr<OvDemoItem>& item);

  int numberOfSections() const override { return 3; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return kHeaderHeight; }
  QString headerTitle(int section) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  bool isRowEnabled(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  bool isShowSectionHeader() const override { return true; }
  QString loadNibName() const override { return QStringLiteral("OvDemoViewController"); }
  void viewDidLoad() override;
  void willAppear(bool animated) override;

 private:
  struct ProgressSink;
  int reachability() const;

  Environment environment_;
  std::vector<std::shared_ptr<OvDemoItem>> downloadItems_;
  // The page on high resolution the second row opens (a setting); empty: no such row.
  QString aboutAddress_;
  QPointer<DownloadProgressDialogView> progressDialog_;
  std::shared_ptr<ProgressSink> sink_;
  std::shared_ptr<DemoDownload> download_;
};

}  // namespace storesui
