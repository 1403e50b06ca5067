// The rows and the album header of the store screens. ImportSongCell is one purchase or track
// row: title and artist (greyed once the file is in), format and rate badges, artwork, and on the
// right either the disclosure arrow (an album) or the download button (a track), which shows
// nothing once the track's file is in. The list paints
// it (ImportSongCellRenderer) and hands a click on the button to it. ImportSettingCell is the
// one-line row of the period choice and of the lists' filter row. ImportAlbumHeaderView heads an
// album's tracks with its artwork, names and the download-all button.
#pragma once

#include <QImage>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "stores/ui/import/DownloadViews.h"
#include "ui/table/CellRenderer.h"

class PurchaseRecord;
class QLabel;
class QPushButton;
class QToolButton;
class TickerLabel;

namespace ui {
class TableView;
}

namespace platform {
class HttpWorker;
}

namespace storesui {

class ImportSongCell;

class ImportSongCellDelegate {
 public:
  virtual ~ImportSongCellDelegate() = default;
  virtual void downloadViewDidTap(ImportSongCell& cell, int64_t purchaseID, int64_t row) {}
  virtual void eorvaloDownloadViewDidTap(ImportSongCell& cell, int64_t purchaseID, int64_t row) {}
};

class ImportSongCell final : public DownloadActionViewDelegate {
 public:
  static constexpr int kHeight = 64;
  static constexpr int kArtworkSide = 48;
  static constexpr int kDownloadSide = 40;
  static QColor invalidTitleColor() { return {181, 181, 182}; }
  static QColor badgeColor(bool hires) { return hires ? QColor(0, 131, 255) : QColor(159, 160, 160); }

  ImportSongCell();

  ImportSongCellDelegate* delegate() const { return delegate_; }
  void setDelegate(ImportSongCellDelegate* delegate) { delegate_ = delegate; }
  int64_t purchaseID() const { return purchaseID_; }
  void setPurchaseID(int64_t id) { purchaseID_ = id; }
  int64_t eorvaloPurchaseID() const { return eorvaloPurchaseID_; }
  void setEorvaloPurchaseID(int64_t id) { eorvaloPurchaseID_ = id; }
  int64_t progressValue() const { return progressValue_; }
  void setProgressValue(int64_t percent);
  int64_t rowIndex() const { return rowIndex_; }
  void setRowIndex(int64_t row) { rowIndex_ = row; }

  // Forgets the artwork of an earlier item, shows the placeholder and the names.
  void setSongInfo(const QString& title, const QString& artist, bool valid);
  void setMetaData(int64_t formatType, int64_t bits, int64_t samplingRate, bool hires);
  void setDownloadStatus(int64_t state);
  void setDownloadActionHide(bool hidden) { downloadHidden_ = hidden; }
  void setArrowHide(bool hidden) { arrowHidden_ = hidden; }
  // Grey selection (an album that opens) or none (a track).
  void setSelectable(bool selectable) { selectable_ = selectable; }
  void updateArtworkImage(const QImage& image) { artwork_ = image; }
  void didTapDownloadAction() override;

  const QString& title() const { return title_; }
  const QString& artist() const { return artist_; }
  QColor titleColor() const;
  const QString& formatText() const { return formatText_; }
  const QString& samplingText() const { return samplingText_; }
  bool isHires() const { return hires_; }
  bool isArrowHidden() const { return arrowHidden_; }
  bool isDownloadActionHidden() const { return downloadHidden_; }
  bool isSelectable() const { return selectable_; }
  // A track whose file is in: its title is grey and its button shows nothing.
  bool isDownloaded() const { return arrowHidden_ && !valid_; }
  const QImage& artwork() const { return artwork_; }
  // Bumped by setSongInfo: an artwork load started before answers to an older number.
  uint64_t loadToken() const { return loadToken_; }
  DownloadActionView& downloadActionView() { return action_; }
  const DownloadActionView& downloadActionView() const { return action_; }

  // Where a row of `rect` has its download button.
  static QRect downloadRect(const QRect& rect);

 private:
  ImportSongCellDelegate* delegate_ = nullptr;
  int64_t purchaseID_ = 0;
  int64_t eorvaloPurchaseID_ = 0;
  int64_t progressValue_ = 0;
  int64_t rowIndex_ = 0;
  QString title_, artist_, formatText_, samplingText_;
  bool valid_ = true;
  bool hires_ = false;
  bool arrowHidden_ = false;
  bool downloadHidden_ = false;
  bool selectable_ = true;
  QImage artwork_;
  uint64_t loadToken_ = 0;
  DownloadActionView action_;
};

// Paints an ImportSongCell handed as the row's data (QVariant of a const pointer); the screen
// keeps the cells. `spinnerStep` is read at paint time.
class ImportSongCellRenderer final : public ui::CellRenderer {
 public:
  explicit ImportSongCellRenderer(const int* spinnerStep) : spinnerStep_(spinnerStep) {}
  int height() const override { return ImportSongCell::kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;

 private:
  const int* spinnerStep_;
};

// The one-line row: a map of "title", "fontSize", "titleLeftMargin", "checkHidden" (the
// disclosure arrow), and optionally "titleColor".
class ImportSettingCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 44;
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

// The purchase list's period header: its title, bold at 14, on the list's own white.
class ImportPeriodHeaderRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 35;
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
};

inline const QString kImportSongCellKind = QStringLiteral("ImportSongCell");
inline const QString kImportSettingCellKind = QStringLiteral("ImportSettingCell");
inline const QString kImportPeriodHeaderKind = QStringLiteral("ImportPeriodHeader");

// Registers the rows' and the header's renderers; the song rows read `spinnerStep` when painted.
void registerImportCellRenderers(ui::TableView& table, const int* spinnerStep);

class ImportAlbumHeaderViewDelegate {
 public:
  virtual ~ImportAlbumHeaderViewDelegate() = default;
  virtual void albumHeaderViewAllDownload() = 0;
};

class ImportAlbumHeaderView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kArtworkSide = 96;

  explicit ImportAlbumHeaderView(QWidget* parent = nullptr);

  ImportAlbumHeaderViewDelegate* delegate() const { return delegate_; }
  void setDelegate(ImportAlbumHeaderViewDelegate* delegate) { delegate_ = delegate; }
  // Names from the record; its artwork is fetched anew.
  void setAlbumInfo(const PurchaseRecord& record);
  void setAlbumDownloadEnable(bool enable);
  void allDownload();
  void updateArtworkImage(const QImage& image);
  int height() const;

  QLabel* oArtworkIV() const { return oArtworkIV_; }
  TickerLabel* oTitleLbl() const { return oTitleLbl_; }
  TickerLabel* oArtistLbl() const { return oArtistLbl_; }
  QLabel* oInfoLbl() const { return oInfoLbl_; }
  QPushButton* oAllDownloadBtn() const { return oAllDownloadBtn_; }
  // The album screen's Update button, beside Download All.
  QToolButton* oRefreshBtn() const { return oRefreshBtn_; }

 private:
  ImportAlbumHeaderViewDelegate* delegate_ = nullptr;
  QLabel* oArtworkIV_;
  TickerLabel* oTitleLbl_;
  TickerLabel* oArtistLbl_;
  QLabel* oInfoLbl_;
  QPushButton* oAllDownloadBtn_;
  QToolButton* oRefreshBtn_;
  uint64_t loadToken_ = 0;
};

// A downloaded cover decoded within a cover's bounds: read scaled to fit `side` where the format
// allows it, and nothing (a null image) when its full size passes what a cover may be.
QImage decodeStoreArtwork(const std::string& bytes, int side = 256);

// Where a cover is fetched and decoded: the shared HTTP worker, and the shared pool for the
// decoding, which never runs on the worker's one thread (it would hold every transfer).
struct StoreArtworkFetch {
  std::shared_ptr<platform::HttpWorker> worker;
  std::function<void(std::function<void()>)> decode;
};

// Fetches the artwork at a store's address off the main thread (https, or http to loopback
// only) and hands the image to `done` on the main queue while `guard` lives; nothing on a
// failure or an empty address.
void fetchStoreArtwork(const std::string& url, QObject* guardObject, std::function<void(const QImage&)> done,
                       StoreArtworkFetch how = {});

}  // namespace storesui

Q_DECLARE_METATYPE(const storesui::ImportSongCell*)
