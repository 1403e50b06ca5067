/*
 * Draws the song, setting and period rows of the store lists, builds the album header, and loads
 * cover images. A song cell only holds state: setters fill it, the renderer reads it through a
 * const pointer while painting, and a tap on its button goes through the cell to its delegate. A
 * cover passes from the HTTP worker to a decode task and then to the main queue. The header
 * numbers its loads, so a slow cover for an earlier album is dropped when it arrives.
 */
#include "stores/ui/import/ImportCells.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "library/metadata/OvMetaData.h"
#include "library/util/OVUtility.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/net/HttpWorker.h"
#include "stores/records/PurchaseRecord.h"
#include "stores/ui/import/StoreScreenEnvironment.h"
#include "ui/controls/TickerLabel.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace storesui {
namespace {

// The side margin of the rows and the header. downloadRect uses it too, so a change moves the
// painted button and its click area together.
constexpr int kImportSide = 12;
constexpr int kBadgeHeight = 15;

// The badge is as wide as its text plus 8, which leaves 4 pixels on each side. The width goes back
// through `width`, which must not be null, so the caller can place the next badge. Pen, brush and
// font stay changed, so callers wrap this in save and restore.
void paintBadge(QPainter& painter, int left, int top, const QString& text, const QColor& fill, int* width) {
  const QFont font = ui::TypeScale::font(10);
  const int w = QFontMetrics(font).horizontalAdvance(text) + 8;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(left, top, w, kBadgeHeight), 1, 1);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(left, top, w, kBadgeHeight), Qt::AlignCenter, text);
  *width = w;
}

// The tip lies 3 pixels right of the rectangle's centre and the arms reach 6 up and down. In a row
// from y 0 with height 64 the centre is y 31, so the arrow spans 25 to 37.
void paintChevron(QPainter& painter, const QRect& rect) {
  painter.setPen(QPen(ui::Appearance::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF c = rect.center();
  painter.drawPolyline(QPolygonF{{c.x() - 3, c.y() - 6}, {c.x() + 3, c.y()}, {c.x() - 3, c.y() + 6}});
}

}  // namespace

// ---- ImportSongCell ---------------------------------------------------------------------------

ImportSongCell::ImportSongCell() {
  action_.setProgressStatus(0);
  // The button reports its taps to this cell by pointer, so a cell has to stay at its address once
  // built.
  action_.setDelegate(this);
}

void ImportSongCell::setProgressValue(int64_t percent) {
  progressValue_ = percent;
  action_.setProgressValue(percent);
}

// Resets only the names, the validity and the artwork. Ids, badges, button status and the hide
// flags keep their earlier values, so whoever reuses a cell must set those as well.
void ImportSongCell::setSongInfo(const QString& title, const QString& artist, bool valid) {
  ++loadToken_;
  artwork_ = QImage();
  title_ = title;
  artist_ = artist;
  valid_ = valid;
}

void ImportSongCell::setMetaData(int64_t formatType, int64_t bits, int64_t samplingRate, bool hires) {
  formatText_ = QString::fromStdString(OvMetaData::getFormatFromTypeID(int32_t(formatType)));
  // The rate counts as unknown only when both numbers are 0. With 24 bits the text starts "24bit/"
  // and the formatted rate follows. A negative rate is raised to 0 first, because the unsigned
  // cast would turn -1 into 4294967295.
  if (bits == 0 && samplingRate == 0)
    samplingText_ = ui::Strings::ids("IDS_UNKNOWN_SAMPLING");
  else
    samplingText_ = QStringLiteral("%1bit/%2").arg(bits).arg(
        QString::fromStdString(OVUtility::stringFromSamplingRate(uint32_t(std::max<int64_t>(0, samplingRate)))));
  hires_ = hires;
}

void ImportSongCell::setDownloadStatus(int64_t state) {
  action_.setProgressStatus(state);
  // State 3 makes isDownloaded() true, but only on a row without an arrow. So setArrowHide(true)
  // has to come before this call, and a later setSongInfo sets the validity again from its own
  // argument.
  if (state == 3 && arrowHidden_) valid_ = false;
}

QColor ImportSongCell::titleColor() const { return valid_ ? ui::Appearance::text() : invalidTitleColor(); }

void ImportSongCell::didTapDownloadAction() {
  if (!delegate_) return;
  // A purchase id of 0 means none was set, and the other id is reported instead. If both are set,
  // purchaseID_ wins.
  if (purchaseID_ != 0)
    delegate_->downloadViewDidTap(*this, purchaseID_, rowIndex_);
  else
    delegate_->eorvaloDownloadViewDidTap(*this, eorvaloPurchaseID_, rowIndex_);
}

QRect ImportSongCell::downloadRect(const QRect& rect) {
  // QRect::right() is the last pixel inside, hence the + 1. A 400 by 64 row at 0,0 gives x = 399 -
  // 12 - 40 + 1 = 348 and y = 12, which leaves 12 pixels free after the button.
  return QRect(rect.right() - kImportSide - kDownloadSide + 1, rect.top() + (rect.height() - kDownloadSide) / 2, kDownloadSide,
               kDownloadSide);
}

void ImportSongCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                   const ui::CellState& state) const {
  const auto* cell = data.value<const ImportSongCell*>();
  painter.save();
  // Only a selectable cell shows the selection colour. The same colour is handed to the button
  // below, so its drawing matches the row behind it.
  const QColor background = state.selected && cell && cell->isSelectable() ? ui::Appearance::selectedRowFill() : QColor(Qt::white);
  painter.fillRect(rect, background);
  // Data that holds no cell pointer leaves a blank white row. The early return needs its own
  // restore to balance the save.
  if (!cell) {
    painter.restore();
    return;
  }
  const int side = ImportSongCell::kArtworkSide;
  const QRect art(rect.left() + kImportSide, rect.top() + (rect.height() - side) / 2, side, side);
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  if (!cell->artwork().isNull())
    painter.drawImage(art, cell->artwork());
  else
    painter.drawPixmap(art, ui::ImageStore::named(QStringLiteral("noimage_s"), art.size(), ratio));

  // `right` becomes the edge where the texts must end. In a 400 wide row it is 387 with nothing on
  // the right, 367 beside an arrow and 340 beside a button. The arrow takes precedence, the same
  // rule showsDownloadButton applies to clicks.
  int right = rect.right() - kImportSide;
  if (!cell->isArrowHidden()) {
    paintChevron(painter, QRect(right - 12, rect.top(), 12, rect.height()));
    right -= 20;
  } else if (!cell->isDownloadActionHidden()) {
    const QRect button = ImportSongCell::downloadRect(rect);
    // The step is read through the pointer at each paint, so the spinner turns without new row
    // data. A null pointer draws step 0.
    cell->downloadActionView().paint(painter, button, background, spinnerStep_ ? *spinnerStep_ : 0);
    right = button.left() - 8;
  }
  const int left = art.right() + 10;
  // In a very narrow row the difference can be negative; the floor of 10 keeps the text rectangles
  // valid.
  const int width = std::max(10, right - left);
  const QFont titleFont = ui::TypeScale::font(17, true);
  const QFont artistFont = ui::TypeScale::font(10);
  painter.setFont(titleFont);
  painter.setPen(cell->titleColor());
  ui::rowtext::draw(painter, state, QRect(left, rect.top() + 6, width, 20), Qt::AlignLeft | Qt::AlignVCenter, cell->title());
  painter.setFont(artistFont);
  painter.setPen(ui::Appearance::secondaryText());
  ui::rowtext::draw(painter, state, QRect(left, rect.top() + 26, width, 15), Qt::AlignLeft | Qt::AlignVCenter,
                    cell->artist());
  int badge = 0;
  const QColor fill = ImportSongCell::badgeColor(cell->isHires());
  paintBadge(painter, left, rect.top() + 43, cell->formatText(), fill, &badge);
  int second = 0;
  // Starts 4 pixels after the first badge, whose width is known only once it has been drawn.
  paintBadge(painter, left + badge + 4, rect.top() + 43, cell->samplingText(), fill, &second);
  // The line takes the last pixel row inside the cell, and runs from the left margin to the right
  // edge.
  painter.fillRect(QRectF(rect.left() + kImportSide, rect.bottom(), rect.width() - kImportSide, 1), ui::Appearance::separator());
  painter.restore();
}

// ---- ImportSettingCell ------------------------------------------------------------------------

void ImportSettingCellRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                      const ui::CellState& state) const {
  // Missing keys have defaults: font size 15, no extra left margin, and the arrow shown, since an
  // absent "checkHidden" reads as false.
  const QVariantMap map = data.toMap();
  painter.save();
  painter.fillRect(rect, state.selected ? ui::Appearance::selectedRowFill() : QColor(Qt::white));
  QFont font = ui::TypeScale::font(map.value("fontSize", 15).toDouble());
  const int left = rect.left() + kImportSide + map.value("titleLeftMargin").toInt();
  const bool check = !map.value("checkHidden").toBool();
  const int right = rect.right() - kImportSide - (check ? 20 : 0);
  const QString title = map.value("title").toString();
  // Like a label with a minimum scale factor of 0.8: shrink a little before eliding.
  const int width = std::max(10, right - left);
  // The font shrinks in one step and is not measured again. With 200 pixels free, a 240 wide title
  // comes to about 192 and fits, while a 300 wide one comes to about 240 and is still too long.
  if (QFontMetrics(font).horizontalAdvance(title) > width) font = ui::TypeScale::scaled(font, 0.8);
  painter.setFont(font);
  painter.setPen(map.contains("titleColor") ? map.value("titleColor").value<QColor>() : ui::Appearance::text());
  ui::rowtext::draw(painter, state, QRect(left, rect.top(), width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
  if (check)
    paintChevron(painter, QRect(rect.right() - kImportSide - 12, rect.top(), 12, rect.height()));
  painter.fillRect(QRectF(rect.left() + kImportSide, rect.bottom(), rect.width() - kImportSide, 1), ui::Appearance::separator());
  painter.restore();
}

void ImportPeriodHeaderRenderer::paint(QPainter& painter, const QRect& rect, const QVariant& data,
                                       const ui::CellState&) const {
  painter.save();
  painter.fillRect(rect, QColor(Qt::white));
  const QFont font = ui::TypeScale::font(14, true);
  painter.setFont(font);
  painter.setPen(ui::Appearance::text());
  const QRect inner = rect.adjusted(kImportSide, 0, -kImportSide, 0);
  // Elided with the same font the painter uses, so the measured width matches what is drawn.
  painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(data.toString(), Qt::ElideRight, inner.width()));
  painter.restore();
}

// The song renderer keeps the pointer itself, not the number, so the counter must outlive the
// renderer.
void registerImportCellRenderers(ui::TableView& table, const int* spinnerStep) {
  table.registerRenderer(kImportPeriodHeaderKind, std::make_shared<ImportPeriodHeaderRenderer>());
  table.registerRenderer(kImportSongCellKind, std::make_shared<ImportSongCellRenderer>(spinnerStep));
  table.registerRenderer(kImportSettingCellKind, std::make_shared<ImportSettingCellRenderer>());
}

// ---- ImportAlbumHeaderView --------------------------------------------------------------------

ImportAlbumHeaderView::ImportAlbumHeaderView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ImportAlbumHeaderView"));
  // Without this the widget would not fill itself with the white set in the palette below.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  oArtworkIV_ = new QLabel(this);
  oArtworkIV_->setObjectName(QStringLiteral("oArtworkIV"));
  oArtworkIV_->setFixedSize(kArtworkSide, kArtworkSide);
  oArtworkIV_->setScaledContents(true);
  oArtworkIV_->setPixmap(ui::ImageStore::named(QStringLiteral("noimage_s"), oArtworkIV_->size(), devicePixelRatioF()));
  oTitleLbl_ = new TickerLabel(this);
  oTitleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  oTitleLbl_->setFont(ui::TypeScale::font(17, true));
  oArtistLbl_ = new TickerLabel(this);
  oArtistLbl_->setObjectName(QStringLiteral("oArtistLbl"));
  oArtistLbl_->setFont(ui::TypeScale::font(17));
  oArtistLbl_->setTextColor(ui::Appearance::secondaryText());
  oTitleLbl_->setFixedHeight(24);
  oArtistLbl_->setFixedHeight(22);
  oInfoLbl_ = new QLabel(this);
  oInfoLbl_->setObjectName(QStringLiteral("oInfoLbl"));
  // A hidden widget takes no room in the layout, so the names and buttons close up until it is
  // shown.
  oInfoLbl_->hide();
  oAllDownloadBtn_ = new QPushButton(ui::Strings::ids("IDS_BTN_ALL_DOWNLOAD"), this);
  oAllDownloadBtn_->setObjectName(QStringLiteral("oAllDownloadBtn"));
  oAllDownloadBtn_->setCursor(Qt::PointingHandCursor);
  connect(oAllDownloadBtn_, &QPushButton::clicked, this, &ImportAlbumHeaderView::allDownload);
  // The desktop's counterpart of the album list's pull-down refresh, which a window lacks.
  oRefreshBtn_ = new QToolButton(this);
  styleUpdateButton(oRefreshBtn_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  // This stretch and the one after the buttons share the spare height, which centres the block
  // vertically.
  texts->addStretch(1);
  texts->addWidget(oTitleLbl_);
  texts->addWidget(oArtistLbl_);
  texts->addWidget(oInfoLbl_);
  texts->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addWidget(oAllDownloadBtn_);
  buttons->addWidget(oRefreshBtn_);
  buttons->addStretch(1);
  texts->addLayout(buttons);
  texts->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kImportSide, 10, kImportSide, 10);
  layout->setSpacing(12);
  layout->addWidget(oArtworkIV_, 0, Qt::AlignTop);
  layout->addLayout(texts, 1);
  setFixedHeight(height());
}

void ImportAlbumHeaderView::setAlbumInfo(const PurchaseRecord& record) {
  // The tickers are stopped before their texts change and started again once both new names are
  // in.
  oTitleLbl_->stopAnimation();
  oArtistLbl_->stopAnimation();
  // Each call takes the next number and its callback keeps a copy. If album A got 1 and album B
  // then got 2, A's late cover compares 1 with 2 and is ignored.
  const uint64_t token = ++loadToken_;
  QPointer<ImportAlbumHeaderView> self(this);
  fetchStoreArtwork(record.imageUrl(), self, [self, token](const QImage& image) {
    if (self && self->loadToken_ == token) self->updateArtworkImage(image);
  });
  oTitleLbl_->setText(QString::fromStdString(record.title()));
  oArtistLbl_->setText(QString::fromStdString(record.artistName()));
  oTitleLbl_->startAnimation();
  oArtistLbl_->startAnimation();
}

void ImportAlbumHeaderView::setAlbumDownloadEnable(bool enable) {
  oAllDownloadBtn_->setEnabled(enable);
  oAllDownloadBtn_->update();
}

void ImportAlbumHeaderView::allDownload() {
  if (delegate_) delegate_->albumHeaderViewAllDownload();
}

void ImportAlbumHeaderView::updateArtworkImage(const QImage& image) {
  // A null image leaves the current picture in place.
  if (!image.isNull()) oArtworkIV_->setPixmap(QPixmap::fromImage(image));
}

// Hides QWidget::height() and gives the fixed height the constructor sets: 96 for the artwork plus
// the 10 pixel margins above and below, 116 in all.
int ImportAlbumHeaderView::height() const { return kArtworkSide + 20; }

// ---- Artwork ----------------------------------------------------------------------------------

namespace {

// A cover larger than this is not one: its bitmap alone would be 64 MB.
constexpr qint64 kMaxArtworkPixels = qint64(4096) * 4096;
// In megabytes, as QImageReader expects: 4096 * 4096 pixels at 4 bytes each. It also covers images
// whose size cannot be read before decoding.
constexpr int kMaxArtworkMegabytes = 64;

}  // namespace

QImage decodeStoreArtwork(const std::string& bytes, int side) {
  // Wraps the bytes without copying them, so `bytes` must stay alive and unchanged until the
  // reader is done, which is before this function returns.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kMaxArtworkMegabytes);
  const QSize size = reader.size();
  if (size.isValid()) {
    // One side is widened to 64 bits before multiplying, so huge claimed dimensions cannot
    // overflow int and slip under the limit.
    if (qint64(size.width()) * size.height() > kMaxArtworkPixels) return {};
    // Keeps the proportions: 1000 by 500 with side 256 is read as 256 by 128. Smaller images are
    // not enlarged.
    if (size.width() > side || size.height() > side) reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  // Formats that cannot read scaled come whole.
  if (!image.isNull() && (image.width() > side || image.height() > side))
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

void fetchStoreArtwork(const std::string& url, QObject* guardObject, std::function<void(const QImage&)> done,
                       StoreArtworkFetch how) {
  // An empty or disallowed address ends here without a call to `done`. Later failures are just as
  // silent, so callers must show their placeholder beforehand.
  if (url.empty() || !platform::HttpWorker::isAllowedWebUrl(url)) return;
  if (!how.worker) how.worker = platform::HttpWorker::shared();
  if (!how.decode) how.decode = [](std::function<void()> task) { platform::DispatchQueue::globalAsync(std::move(task)); };
  // With a null guardObject this is null from the start, and `done` is never called.
  QPointer<QObject> guard(guardObject);
  // Shared by the three callbacks and the decode task, and freed with the last of them. The mutex
  // is there because the task may run on another thread than the callbacks.
  struct Load {
    std::mutex mutex;
    std::string body;
    long status = 0;
  };
  auto load = std::make_shared<Load>();
  platform::HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::milliseconds(20000);
  request.totalTimeout = std::chrono::milliseconds(60000);
  platform::HttpCallbacks callbacks;
  callbacks.response = [load](const platform::HttpResponseHead& head) {
    std::lock_guard lock(load->mutex);
    load->status = head.status;
    return head.status >= 200 && head.status < 300;
  };
  // The size is checked before appending, so the body never grows past 8 MB (8388608 bytes).
  callbacks.data = [load](std::span<const char> bytes) {
    std::lock_guard lock(load->mutex);
    // Artwork is small; a body past this is not one.
    if (load->body.size() + bytes.size() > (size_t(8) << 20)) return false;
    load->body.append(bytes.data(), bytes.size());
    return true;
  };
  callbacks.complete = [load, guard, done = std::move(done), decode = how.decode](const std::optional<platform::Error>& error,
                                                                                 const platform::HttpResponseHead&) {
    if (error) return;
    // Decoded off the worker's thread and off the main thread.
    decode([load, guard, done] {
      QImage image;
      {
        std::lock_guard lock(load->mutex);
        image = decodeStoreArtwork(load->body);
      }
      if (image.isNull()) return;
      // The guard is tested inside the main queue task, not before posting, because the object may
      // be destroyed while the task waits.
      platform::MainQueue::async([guard, done, image] {
        if (guard) done(image);
      });
    });
  };
  how.worker->start(std::move(request), std::move(callbacks));
}

}  // namespace storesui
