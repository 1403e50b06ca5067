// The purchase lists of the stores: a filter row that leads to the period choice, then one row
// per purchase of the chosen period. A single-track purchase shows its download button (idle,
// waiting, a progress ring, or nothing once downloaded, when it can also be deleted); an album
// leads on to its tracks. The list is its client's delegate while it shows; the client keeps the
// records and the downloads, which go on when the list goes. The three stores differ in what
// they fetch, which purchases are tracks and how ids are given to the cells.
#pragma once

#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "shell/list/OvTableViewController.h"
#include "stores/eorvalo/EOrvaloManagerDelegate.h"
#include "stores/mora/MoraManagerDelegate.h"
#include "stores/ototoy/OtotoyManagerDelegate.h"
#include "stores/ui/import/ImportDownloadButtons.h"
#include "stores/ui/import/ImportCells.h"
#include "stores/ui/import/StoreScreenEnvironment.h"

class PurchaseRecord;
class PurchaseTrackItem;
class QLabel;
class QToolButton;

namespace ui {
class BusyIndicator;
}

namespace storesui {

class ImportListBase : public shell::OvTableViewController, public ImportSongCellDelegate {
  Q_OBJECT
 public:
  static constexpr int kPurchaseHeaderHeight = 35;

  explicit ImportListBase(QWidget* parent = nullptr);
  ~ImportListBase() override;

  // ---- What the screen shows ----------------------------------------------------------------
  QWidget* requestIndicator() const;
  bool isRequestIndicatorShown() const;
  QLabel* emptyNote() const { return emptyNote_; }
  bool isEmptyNoteShown() const;
  QToolButton* refreshButton() const { return refreshBtn_; }
  bool isShowMessage() const { return isShowMessage_; }
  int64_t selectedFileterYear() const { return selectedFileterYear_; }
  // The cell of purchase row `row` (none beyond the list).
  ImportSongCell* purchaseCell(int row) const;
  int purchaseRowCount() const { return numberOfRows(1); }
  // The row of a purchase id, none when it is not listed.
  std::optional<int> indexOfPurchaseID(int64_t purchaseID) const;

  // ---- Actions ------------------------------------------------------------------------------
  void refresh();
  // Rebuilds the rows from the client's records and reloads the table.
  void reloadList();
  void downloadItemAtPurchaseID(int64_t purchaseID, int64_t row);
  // The delete action of a downloaded single track: asks, then deletes.
  void deleteTrackAtRow(int row);

  // ---- Table --------------------------------------------------------------------------------
  int numberOfSections() const override { return 2; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int section) const override { return section == 1 ? kPurchaseHeaderHeight : 0; }
  QString headerTitle(int section) const override;
  QString headerKind(int section) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  bool isRowEnabled(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath path) const override;
  void commitEditAction(ui::IndexPath path, int actionIndex) override;

  // ---- Cell taps ----------------------------------------------------------------------------
  void downloadViewDidTap(ImportSongCell& cell, int64_t purchaseID, int64_t row) override;
  void eorvaloDownloadViewDidTap(ImportSongCell& cell, int64_t purchaseID, int64_t row) override;

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  bool isNeedUpdateDataSourceWhenDisplay() const override { return false; }
  void accessoryDidChangeConnect() override { reloadList(); }
  void updateDataSource() override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // ---- What the stores do differently -------------------------------------------------------
  virtual void becomeDelegate() = 0;
  virtual void resignDelegate() = 0;
  virtual bool hasSession() const = 0;
  // Forgets the client's purchases so that the next listing starts from nothing.
  virtual void clearListsForRefresh() = 0;
  virtual int64_t storedYear() const = 0;
  virtual std::vector<int64_t> purchaseIDList() const = 0;
  virtual std::shared_ptr<PurchaseRecord> record(int64_t purchaseID) const = 0;
  // Starts the listing; false when it is not started (the indicator stays).
  virtual void fetch() = 0;
  virtual bool isTrackPurchase(const PurchaseRecord& record) const = 0;
  // Whether a downloaded purchase can be deleted from its row: the purchases drawn as tracks.
  virtual bool deletesAsTrack(const PurchaseRecord& record) const { return isTrackPurchase(record); }
  // The screen a purchase row opens (0: none).
  virtual int64_t albumViewType(const PurchaseRecord& record) const = 0;
  virtual int64_t filterViewType() const = 0;
  virtual void setSelectedAlbum(int64_t purchaseID) = 0;
  virtual void setCellID(ImportSongCell& cell, int64_t purchaseID) const = 0;
  virtual bool hasRunningDownload() const = 0;
  // False: the purchase cannot start (the client told why).
  virtual bool canStartDownload(const PurchaseRecord&) { return true; }
  virtual void startDownload(int64_t purchaseID) = 0;
  virtual void cancelDownload(int64_t purchaseID) = 0;
  virtual void deleteDownload(const PurchaseTrackItem& track, int64_t purchaseID, int64_t trackNo) = 0;
  virtual bool filterTitleUsesLabelColor() const { return false; }
  virtual const char* indicatorName() const { return "oRequestMoraProgress"; }

  // ---- Events the clients report, on the main thread -----------------------------------------
  void didPurchaseHistory();
  void progress(int64_t purchaseID, int64_t track, int64_t size, int64_t total);
  void didCancel(int64_t purchaseID);
  void didFinish(int64_t purchaseID, int64_t track);
  void resultError(const std::string& message);
  void alreadyExists();

  void showRequestIndicator(bool shown);
  void showEmptyNote(const QString& text, bool shown);
  void setRowState(int row, int64_t state, std::optional<int64_t> percent = std::nullopt);
  void configureCell(ImportSongCell& cell, int row, const std::shared_ptr<PurchaseRecord>& record);

 private:
  void handleDownloadTap(int64_t purchaseID, int64_t row);
  void placeOverlays();
  void updateSpinner();

  std::vector<std::unique_ptr<ImportSongCell>> cells_;
  std::vector<int64_t> shownIDs_;
  ui::BusyIndicator* indicator_ = nullptr;
  QLabel* emptyNote_ = nullptr;
  QToolButton* refreshBtn_ = nullptr;
  ImportDownloadButtons downloadButtons_;
  int64_t selectedFileterYear_ = 0;
  bool isShowMessage_ = false;
};

class ImportListViewController final : public ImportListBase, public MoraManagerDelegate {
  Q_OBJECT
 public:
  explicit ImportListViewController(QWidget* parent = nullptr);
  ~ImportListViewController() override;

  void moraDidPurchaseHitory() override { didPurchaseHistory(); }
  // The spinner goes and the refresh button comes back, so the user can list again.
  void moraPurchaseHistoryDidStop() override { showRequestIndicator(false); }
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total) override {
    progress(id, track, size, total);
  }
  void downloadDidCancel(int64_t id, int64_t) override { didCancel(id); }
  void downloadDidFinish(int64_t id, int64_t track) override { didFinish(id, track); }
  void downloadAllCancel(int64_t id) override { didCancel(id); }
  void downloadAlreadyExists(int64_t, int64_t) override { alreadyExists(); }
  void moraResultError(const std::string& message) override { resultError(message); }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportListViewController"); }
  void becomeDelegate() override;
  void resignDelegate() override;
  bool hasSession() const override;
  void clearListsForRefresh() override;
  int64_t storedYear() const override;
  std::vector<int64_t> purchaseIDList() const override;
  std::shared_ptr<PurchaseRecord> record(int64_t purchaseID) const override;
  void fetch() override;
  bool isTrackPurchase(const PurchaseRecord& record) const override;
  int64_t albumViewType(const PurchaseRecord& record) const override;
  int64_t filterViewType() const override;
  void setSelectedAlbum(int64_t purchaseID) override;
  void setCellID(ImportSongCell& cell, int64_t purchaseID) const override { cell.setPurchaseID(purchaseID); }
  bool hasRunningDownload() const override;
  void startDownload(int64_t purchaseID) override;
  void cancelDownload(int64_t purchaseID) override;
  void deleteDownload(const PurchaseTrackItem& track, int64_t purchaseID, int64_t trackNo) override;
};

class ImportEOrvaloListViewController final : public ImportListBase, public EOrvaloManagerDelegate {
  Q_OBJECT
 public:
  explicit ImportEOrvaloListViewController(QWidget* parent = nullptr);
  ~ImportEOrvaloListViewController() override;

  void eOrvaloDidPurchaseHitory(const std::vector<int64_t>&) override { didPurchaseHistory(); }
  void eOrvaloPurchaseHistoryDidStop() override { showRequestIndicator(false); }
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total, bool isAlbum) override;
  void downloadDidCancel(int64_t id, int64_t) override { didCancel(id); }
  void downloadDidFinish(int64_t id, int64_t track, bool isAlbum) override {
    if (!isAlbum) didFinish(id, track);
  }
  void downloadAllCancel(int64_t id) override { didCancel(id); }
  void downloadAlreadyExists(int64_t, int64_t) override { alreadyExists(); }
  void eOrvaloResultError(const std::string& message) override { resultError(message); }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportEOrvaloListViewController"); }
  const char* indicatorName() const override { return "oRequestEOrvaloProgress"; }
  void willAppear(bool animated) override;
  void becomeDelegate() override;
  void resignDelegate() override;
  bool hasSession() const override;
  void clearListsForRefresh() override;
  int64_t storedYear() const override;
  std::vector<int64_t> purchaseIDList() const override;
  std::shared_ptr<PurchaseRecord> record(int64_t purchaseID) const override;
  void fetch() override;
  bool isTrackPurchase(const PurchaseRecord& record) const override;
  int64_t albumViewType(const PurchaseRecord& record) const override;
  int64_t filterViewType() const override;
  void setSelectedAlbum(int64_t purchaseID) override;
  void setCellID(ImportSongCell& cell, int64_t purchaseID) const override;
  bool hasRunningDownload() const override;
  bool canStartDownload(const PurchaseRecord& record) override;
  void startDownload(int64_t purchaseID) override;
  void cancelDownload(int64_t purchaseID) override;
  void deleteDownload(const PurchaseTrackItem& track, int64_t purchaseID, int64_t trackNo) override;
};

class ImportOtotoyListViewController final : public ImportListBase, public OtotoyManagerDelegate {
  Q_OBJECT
 public:
  explicit ImportOtotoyListViewController(QWidget* parent = nullptr);
  ~ImportOtotoyListViewController() override;

  void ototoyDidPurchaseHitory() override { didPurchaseHistory(); }
  void ototoyPurchaseHistoryDidStop() override { showRequestIndicator(false); }
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total) override {
    progress(id, track, size, total);
  }
  void downloadDidCancel(int64_t id, int64_t) override { didCancel(id); }
  void downloadAllCancel(int64_t id) override { didCancel(id); }
  void downloadAlreadyExists(int64_t, int64_t) override { alreadyExists(); }
  void ototoyResultError(const std::string& message) override { resultError(message); }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportOtotoyListViewController"); }
  bool filterTitleUsesLabelColor() const override { return true; }
  void becomeDelegate() override;
  void resignDelegate() override;
  bool hasSession() const override;
  void clearListsForRefresh() override;
  int64_t storedYear() const override;
  std::vector<int64_t> purchaseIDList() const override;
  std::shared_ptr<PurchaseRecord> record(int64_t purchaseID) const override;
  void fetch() override;
  bool isTrackPurchase(const PurchaseRecord&) const override { return false; }
  // Drawn as albums, yet a one-track purchase deletes its downloaded track from its row.
  bool deletesAsTrack(const PurchaseRecord& record) const override;
  int64_t albumViewType(const PurchaseRecord& record) const override;
  int64_t filterViewType() const override;
  void setSelectedAlbum(int64_t purchaseID) override;
  void setCellID(ImportSongCell& cell, int64_t purchaseID) const override { cell.setPurchaseID(purchaseID); }
  bool hasRunningDownload() const override;
  void startDownload(int64_t purchaseID) override;
  void cancelDownload(int64_t purchaseID) override;
  void deleteDownload(const PurchaseTrackItem& track, int64_t purchaseID, int64_t trackNo) override;
};

}  // namespace storesui
