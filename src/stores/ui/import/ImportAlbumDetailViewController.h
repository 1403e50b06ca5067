// The tracks of one purchased album, under a header with the album's artwork, names and a
// download-all button that stays enabled while some track can still be fetched. Each track row
// downloads, waits, shows its progress ring, cancels, or, once its file is in, can be deleted.
// The album is the one the purchase list selected in the client; the screen is the client's
// delegate while it shows. Only one request for the album's download addresses runs at a time.
#pragma once

#include <QPointer>
#include <QTimer>
#include <map>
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

// Forward declarations are enough here: records and tracks appear only behind shared_ptr or as
// references, and the widgets only as raw pointers. Code that reads their members has to include
// the full headers itself.
class PurchaseRecord;
class PurchaseTrackItem;
class QLabel;
class QToolButton;

namespace ui {
class BusyIndicator;
}

namespace storesui {

// Holds everything the three store screens share. A store subclass fills in the pure virtual hooks
// and passes its client's callbacks on to the protected event methods, so row handling is written
// once. OvTableViewController has to stay first in the base list, because Qt's moc expects the
// QObject base there; the same goes for ImportAlbumBase in the subclasses.
class ImportAlbumBase : public shell::OvTableViewController,
                        public ImportSongCellDelegate,
                        public ImportAlbumHeaderViewDelegate {
  Q_OBJECT
 public:
  explicit ImportAlbumBase(QWidget* parent = nullptr);
  ~ImportAlbumBase() override;

  // Returns the member as it stands, so the result is null for as long as no header has been
  // assigned.
  ImportAlbumHeaderView* headerView() const { return headerView_; }
  bool isRequestIndicatorShown() const;
  QLabel* emptyNote() const { return emptyNote_; }
  bool isEmptyNoteShown() const;
  bool isRequestDownloadURL() const { return isRequestDownloadURL_; }
  bool albumDownloadEnable() const { return albumDownloadEnable_; }
  bool isShowMessage() const { return isShowMessage_; }
  // The cell stays owned by cells_, so a caller must neither delete the pointer nor keep it longer
  // than the screen's own cell lives.
  ImportSongCell* trackCell(int row) const;
  // The track a row shows (none beyond the tracks).
  virtual std::shared_ptr<PurchaseTrackItem> trackAtRow(int row) const;
  // Goes together with trackAtRow: a subclass that counts its rows differently has to replace
  // both, or a row below the count may have no track.
  virtual int trackRowCount() const;

  void refresh();
  // Copies the album's tracks, checks the download-all button and reloads the table.
  void reloadList();
  void checkValidAlbumDownload();
  void updateAlbumDownloadBtn();
  void albumHeaderViewAllDownload() override;
  void downloadViewDidTap(ImportSongCell& cell, int64_t purchaseID, int64_t row) override;
  void deleteTrackAtRow(int row);

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath) const override { return kImportSongCellKind; }
  QVariant cellData(ui::IndexPath path) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath path) const override;
  void commitEditAction(ui::IndexPath path, int actionIndex) override;

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  // A fixed answer, since createMediaQuery supplies no query whose emptiness could be judged. The
  // note for an album without rows is the screen's own emptyNote_.
  bool isEmptyDataSource() const override { return false; }
  bool isNeedUpdateDataSourceWhenDisplay() const override { return false; }
  // Does the full reload rather than a repaint, so the copied tracks and the download-all button
  // are brought up to date as well.
  void accessoryDidChangeConnect() override { reloadList(); }
  void updateDataSource() override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // ---- What the stores do differently -------------------------------------------------------
  virtual void becomeDelegate() = 0;
  // Like the other pure hooks, it can't be called from ImportAlbumBase's constructor or
  // destructor, where the store part of the object doesn't exist. A store screen that has to
  // resign while being destroyed must do it in its own destructor.
  virtual void resignDelegate() = 0;
  virtual int64_t selectedAlbumID() const = 0;
  virtual std::shared_ptr<PurchaseRecord> albumRecord() const = 0;
  virtual void fetch() = 0;
  virtual bool hasRunningDownload() const = 0;
  // The row of a track number (none without one).
  virtual std::optional<int> rowOfTrack(int64_t trackNo) const;
  // The record a row's download state and progress belong to.
  virtual std::shared_ptr<PurchaseRecord> recordOfRow(int row) const { return albumRecord(); }
  virtual void configureCellID(ImportSongCell& cell, int row) const;
  virtual void downloadItemAtRow(int row) = 0;
  virtual void downloadAlbum() = 0;
  virtual void cancelRow(int row) = 0;
  // The track comes as a plain reference, which doesn't keep it alive. The caller should hold its
  // shared_ptr for the whole call, because a reload in between copies the tracks anew.
  virtual void deleteRow(const PurchaseTrackItem& track, int row) = 0;
  // The default is the Mora name, and the Ototoy screen inherits it unchanged; only the EOrvalo
  // screen returns its own.
  virtual const char* indicatorName() const { return "oRequestMoraProgress"; }

  // ---- Events the clients report, on the main thread -----------------------------------------
  void didLoadAlbum();
  // The event names a purchase and a track, not a row. The way from one to the other is
  // rowOfTrack, whose result can be empty and has to be checked before it is used as a row.
  void progress(int64_t purchaseID, int64_t track, int64_t size, int64_t total);
  void didCancel(int64_t purchaseID, int64_t track);
  void didFinish(int64_t purchaseID, int64_t track);
  void allCancel(int64_t purchaseID);
  // The track's file is already in the library: nothing was started, so its row leaves "waiting"
  // as after a cancel, and the user hears why.
  void alreadyExists(int64_t purchaseID, int64_t track);
  void resultError(const std::string& message);
  void alreadyNotice();
  void handleTrackTap(int64_t row, std::function<bool()> startCheck);

  void showRequestIndicator(bool shown);
  void showEmptyNote(bool shown);
  // Leaving percent out is different from passing 0: nullopt means that no progress figure was
  // given, while 0 is a real figure for a download that has just begun.
  void setRowState(int row, int64_t state, std::optional<int64_t> percent = std::nullopt);
  void configureCell(int row);
  // Marks every track that can be fetched as waiting; false when there is none.
  bool markWaitingTracks();

  // The screen's own copy of the tracks, ordered by key. The Ototoy screen takes its row count
  // from the size of this map, so adding or removing an entry there changes the number of rows and
  // calls for a table reload.
  std::map<int64_t, std::shared_ptr<PurchaseTrackItem>> secureTrackDownloadProgressInfo_;
  // True while a request for download addresses is running. It is protected because the store
  // screens work with it too: the Mora screen lowers it in moraDidGetDownloadList. If it were left
  // set, the screen would go on reporting a running request.
  bool isRequestDownloadURL_ = false;
  bool albumDownloadEnable_ = true;

 private:
  void placeOverlays();
  void updateSpinner();

  // Sole owner of the row cells; deleting one anywhere else would free it twice.
  std::vector<std::unique_ptr<ImportSongCell>> cells_;
  ImportAlbumHeaderView* headerView_ = nullptr;
  ui::BusyIndicator* indicator_ = nullptr;
  QLabel* emptyNote_ = nullptr;
  ImportDownloadButtons downloadButtons_;
  bool isShowMessage_ = false;
};

// Keeps the base's trackAtRow, trackRowCount and rowOfTrack, which both other stores replace.
class ImportAlbumDetailViewController final : public ImportAlbumBase, public MoraManagerDelegate {
  Q_OBJECT
 public:
  explicit ImportAlbumDetailViewController(QWidget* parent = nullptr);
  ~ImportAlbumDetailViewController() override;

  // The JSON answer is dropped and didLoadAlbum gets no argument, so the tracks have to come from
  // the album record instead.
  void moraDidRedownloadRequest(const nlohmann::json&) override { didLoadAlbum(); }
  // Only lowers the flag; no row is redrawn here.
  void moraDidGetDownloadList() override { isRequestDownloadURL_ = false; }
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total) override {
    progress(id, track, size, total);
  }
  void downloadDidCancel(int64_t id, int64_t track) override { didCancel(id, track); }
  void downloadDidFinish(int64_t id, int64_t track) override { didFinish(id, track); }
  void downloadAlreadyExists(int64_t id, int64_t track) override { alreadyExists(id, track); }
  void downloadAllCancel(int64_t id) override { allCancel(id); }
  void moraResultError(const std::string& message) override { resultError(message); }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportAlbumDetailViewController"); }
  void becomeDelegate() override;
  void resignDelegate() override;
  int64_t selectedAlbumID() const override;
  std::shared_ptr<PurchaseRecord> albumRecord() const override;
  void fetch() override;
  bool hasRunningDownload() const override;
  void downloadItemAtRow(int row) override;
  void downloadAlbum() override;
  void cancelRow(int row) override;
  void deleteRow(const PurchaseTrackItem& track, int row) override;
};

// Shows rows from the copied tracks in the map, so trackAtRow, trackRowCount and rowOfTrack are
// replaced together and must keep agreeing on the order.
class ImportOtotoyAlbumDetailViewController final : public ImportAlbumBase, public OtotoyManagerDelegate {
  Q_OBJECT
 public:
  explicit ImportOtotoyAlbumDetailViewController(QWidget* parent = nullptr);
  ~ImportOtotoyAlbumDetailViewController() override;

  std::shared_ptr<PurchaseTrackItem> trackAtRow(int row) const override;
  // Counts the screen's copy, not the client's record, so a change in the record doesn't alter the
  // row count until the copy is renewed.
  int trackRowCount() const override { return int(secureTrackDownloadProgressInfo_.size()); }

  void ototoyListInAlbum() override { didLoadAlbum(); }
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total) override {
    progress(id, track, size, total);
  }
  void downloadDidCancel(int64_t id, int64_t track) override { didCancel(id, track); }
  // Not a plain forward like its neighbours, because didFinish has no parameter for reDownload.
  void downloadDidFinish(int64_t id, int64_t track, bool reDownload) override;
  void downloadAlreadyExists(int64_t id, int64_t track) override { alreadyExists(id, track); }
  void downloadAllCancel(int64_t id) override { allCancel(id); }
  void ototoyResultError(const std::string& message) override { resultError(message); }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportOtotoyAlbumDetailViewController"); }
  void willAppear(bool animated) override;
  void becomeDelegate() override;
  void resignDelegate() override;
  int64_t selectedAlbumID() const override;
  std::shared_ptr<PurchaseRecord> albumRecord() const override;
  void fetch() override;
  bool hasRunningDownload() const override;
  std::optional<int> rowOfTrack(int64_t trackNo) const override;
  void downloadItemAtRow(int row) override;
  void downloadAlbum() override;
  void cancelRow(int row) override;
  void deleteRow(const PurchaseTrackItem& track, int row) override;
};

// The store whose rows can belong to different records: recordOfRow is replaced here, while the
// other two screens use the one album record for every row. Code that handles a row's state should
// therefore ask recordOfRow and not albumRecord.
class ImportEOrvaloAlbumDetailViewController final : public ImportAlbumBase, public EOrvaloManagerDelegate {
  Q_OBJECT
 public:
  explicit ImportEOrvaloAlbumDetailViewController(QWidget* parent = nullptr);
  ~ImportEOrvaloAlbumDetailViewController() override;

  std::shared_ptr<PurchaseTrackItem> trackAtRow(int row) const override;
  int trackRowCount() const override;
  // A second tap entry beside downloadViewDidTap, which this class still inherits from the base.
  void eorvaloDownloadViewDidTap(ImportSongCell& cell, int64_t purchaseID, int64_t row) override;

  void eOrvaloDidDownloadRequest() override { didLoadAlbum(); }
  // Carries isAlbum, which the shared progress method can't take, so it has a body of its own.
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total, bool isAlbum) override;
  void downloadDidCancel(int64_t id, int64_t track) override;
  void eOrvaloDownloadDidFinish(int64_t id, int64_t track) override;
  void downloadAlreadyExists(int64_t id, int64_t track) override {
    // Uses this class's own cancel handling instead of the base's alreadyExists. The row is
    // updated first, so it has already been dealt with when the notice comes.
    downloadDidCancel(id, track);
    alreadyNotice();
  }
  void downloadAllCancel(int64_t id) override;
  void eOrvaloResultError(const std::string& message) override { resultError(message); }

 protected:
  QString loadNibName() const override { return QStringLiteral("ImportEOrvaloAlbumDetailViewController"); }
  const char* indicatorName() const override { return "oRequestEOrvaloProgress"; }
  void willDisappear(bool animated) override;
  void becomeDelegate() override;
  void resignDelegate() override;
  int64_t selectedAlbumID() const override;
  std::shared_ptr<PurchaseRecord> albumRecord() const override;
  void fetch() override;
  bool hasRunningDownload() const override;
  std::optional<int> rowOfTrack(int64_t trackNo) const override;
  std::shared_ptr<PurchaseRecord> recordOfRow(int row) const override;
  void configureCellID(ImportSongCell& cell, int row) const override;
  void downloadItemAtRow(int row) override;
  void downloadAlbum() override;
  void cancelRow(int row) override;
  void deleteRow(const PurchaseTrackItem& track, int row) override;

 private:
  std::vector<int64_t> albumIDs_;
  // Empty when the ID has no row, so callers must test the result before using it.
  std::optional<int> rowOfID(int64_t id) const;
};

}  // namespace storesui
