/*
 * Shows the facts of a song and of the output, with the lyrics when there are any, in a table that
 * reads its rows from this view. A changed value makes updateDataSource rebuild all the sections
 * and reloadData then has the table read them; song details still loading arrive through a
 * notification that repeats both steps. The lyrics row's height depends on text, font and width
 * and is fixed in its renderer, so a change to any of them has to register a new renderer before
 * the reload. Clicks and tooltips over the list are caught by an event filter on its viewport.
 */
#include "screens/nowplaying/PlayMusicInfoView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "library/model/BaseMediaItem.h"
#include "library/util/OVUtility.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
#include "shell/FormFactor.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/TextBreaks.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/CellRenderer.h"
#include "ui/table/RowText.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

// Also marks the lyrics section: updateDataSource writes it as the title, and cellKind and
// cellData recognise the section by it.
constexpr const char* kLyricsKey = "IDS_LBL_LYRICS";

// The wide layout's rows, lyrics and headings are larger, as the screen around them is.
bool wide() { return shell::isPad(); }
// Used both to measure the lyrics and to paint them; two different fonts would cut the text or
// leave a gap below it.
QFont lyricsFont() { return ui::TypeScale::font(wide() ? 17 : 14); }

// Searching backwards from position 0 can match only at the start, so this is a prefix test that
// does not scan a long text.
QString shown(const std::string& text) {
  // Values pass through the string table too; a value that is no key shows as it is.
  return text.rfind("IDS_", 0) == 0 ? ui::Strings::ids(text.c_str()) : QString::fromStdString(text);
}

// Where a row's title and value stand: the title takes what it needs up to nine twentieths,
// the value the rest, right-aligned. What does not fit is cut with an ellipsis and shown whole
// in the row's tooltip.
struct InfoRowLayout {
  QRect titleRect;
  QRect valueRect;
};

QFont infoFont() { return ui::TypeScale::font(wide() ? 18 : 12); }

// Shared by the painting and by wholeTextAt, so the tooltip judges a cut by the same rectangles
// the row was drawn in.
InfoRowLayout infoRowLayout(const QRect& rect, const QString& title, const QFontMetrics& metrics) {
  const QRect inner = rect.adjusted(12, 0, -12, 0);
  // In a row 324 wide, inner is 300 and the title's limit 135. A title of 80 gets 84 and leaves
  // the value 204 after the gap of 12; a title of 200 is held to 135 and leaves 153.
  const int titleWidth = std::min(metrics.horizontalAdvance(title) + 4, inner.width() * 9 / 20);
  return {QRect(inner.left(), inner.top(), titleWidth, inner.height()), inner.adjusted(titleWidth + 12, 0, 0, 0)};
}

class InfoCellRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return PlayMusicInfoView::infoCellHeight(); }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    const QVariantMap map = data.toMap();
    painter.save();
    painter.setFont(infoFont());
    painter.setPen(Qt::white);
    const QString title = map.value(QStringLiteral("title")).toString();
    const QFontMetrics metrics = painter.fontMetrics();
    const InfoRowLayout layout = infoRowLayout(rect, title, metrics);
    ui::rowtext::draw(painter, state, layout.titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    ui::rowtext::draw(painter, state, layout.valueRect, Qt::AlignRight | Qt::AlignVCenter,
                      map.value(QStringLiteral("value")).toString());
    painter.restore();
  }
};

class InfoHeaderRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return PlayMusicInfoView::kHeaderHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    painter.save();
    painter.setFont(ui::TypeScale::font(14, true));
    painter.setPen(Qt::white);
    // The wide layout's tall headings keep their title down by the rows it heads.
    const int lineHeight = QFontMetrics(painter.font()).height() + 6;
    // QRect::bottom() is the last row of pixels inside, hence the + 1: in a heading 60 high with a
    // line of 24, the line starts at 36 and ends with the heading.
    const QRect line = wide() ? QRect(rect.left(), rect.bottom() + 1 - lineHeight, rect.width(), lineHeight) : rect;
    painter.drawText(line.adjusted(5, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter, data.toString());
    painter.restore();
  }
};

class LyricsRenderer final : public ui::CellRenderer {
 public:
  // The height is fixed for the renderer's life; a new height needs a new renderer, which
  // registerLyricsRenderer makes.
  explicit LyricsRenderer(int height) : height_(height) {}
  int height() const override { return height_; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    painter.save();
    painter.setFont(lyricsFont());
    painter.setPen(Qt::white);
    // The margins of 15 on each side are the 30 that lyricsRowHeight takes off the width and adds
    // to the height, so the two must change together.
    painter.drawText(rect.adjusted(15, 15, -15, -15), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     ui::textbreaks::forLayout(data.toString(), painter.font(), rect.width() - 30));
    painter.restore();
  }

 private:
  int height_;
};

}  // namespace

PlayMusicInfoView::PlayMusicInfoView(MusicPlayManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
  setObjectName(QStringLiteral("oPlayMusicInfoView"));
  table_ = new ui::TableView(this, this);
  table_->setObjectName(QStringLiteral("oTableView"));
  table_->registerRenderer(QStringLiteral("info"), std::make_shared<InfoCellRenderer>());
  table_->registerRenderer(QStringLiteral("header"), std::make_shared<InfoHeaderRenderer>());
  QAbstractItemView* tree = table_->view();
  tree->setFrameShape(QFrame::NoFrame);
  tree->setAttribute(Qt::WA_TranslucentBackground);
  tree->viewport()->setAutoFillBackground(false);
  // Qt style sheets write the :: of a namespaced class as --, so the first rule selects
  // ui::SectionListView.
  tree->setStyleSheet(QStringLiteral(
      "ui--SectionListView { background: transparent; }"
      "QScrollBar:vertical { background: transparent; width: 4px; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(255,255,255,90); border-radius: 2px; min-height: 20px; }"
      "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
  tree->setSelectionMode(QAbstractItemView::NoSelection);
  // A click anywhere on the list, a heading or the room below the rows included, flips back; a
  // cut value shows whole in its tooltip; the context menu is the screen's, around the panel.
  tree->viewport()->installEventFilter(this);
  tree->setContextMenuPolicy(Qt::NoContextMenu);
  table_->setContextMenuPolicy(Qt::NoContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->addWidget(table_);
  metadataObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      BaseMediaItemDidLoadedMetaDataNotification, nullptr, [this](const platform::Notification& n) {
        auto it = n.userInfo.find(BaseMediaItemIdentifierUserInfoKey);
        // An identifier of 0 means no load is awaited. The end of a load begun for an earlier song
        // carries another identifier and is ignored.
        if (metadataIdentifier_ == 0 || it == n.userInfo.end() || uint64_t(it->second.toInt()) != metadataIdentifier_)
          return;
        // Cleared before the rebuild, so a second notice for the same load does nothing.
        metadataIdentifier_ = 0;
        updateDataSource();
        reloadData();
      });
  formFactorObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      shell::FormFactorDidChangeNotification, nullptr, [this](const platform::Notification&) {
        // The form factor changes the lyrics font, so the row is measured again before the table
        // reloads. The rows' contents stay as they are and need no rebuild.
        registerLyricsRenderer();
        reloadData();
      });
  // Needs table_ to exist already, since updateDataSource registers the lyrics renderer on it.
  updateDataSource();
  reloadData();
}

PlayMusicInfoView::~PlayMusicInfoView() = default;

void PlayMusicInfoView::setMediaItem(std::shared_ptr<BaseMediaItem> item) {
  mediaItem_ = std::move(item);
  // Starts the load, then the rows are built from what the song knows so far. Unlike the setters
  // below there is no test for an unchanged value, so setting the same song again refreshes it.
  loadMediaItemMetadata();
  updateDataSource();
  reloadData();
}

void PlayMusicInfoView::setAudioFormatType(int32_t type) {
  // A repeated value stops here, sparing the rebuild and the reload.
  if (type == audioFormatType_) return;
  audioFormatType_ = type;
  updateDataSource();
  reloadData();
}

void PlayMusicInfoView::setInputSamplingRate(uint32_t rate) {
  if (rate == inputSamplingRate_) return;
  inputSamplingRate_ = rate;
  updateDataSource();
  reloadData();
}

void PlayMusicInfoView::setBitCount(uint32_t bits) {
  if (bits == bitCount_) return;
  bitCount_ = bits;
  updateDataSource();
  reloadData();
}

void PlayMusicInfoView::setOutputSamplingRate(uint32_t rate) {
  if (rate == outputSamplingRate_) return;
  outputSamplingRate_ = rate;
  updateDataSource();
  reloadData();
}

void PlayMusicInfoView::setDeviceName(const std::string& name) {
  if (name == deviceName_) return;
  deviceName_ = name;
  updateDataSource();
  reloadData();
}

void PlayMusicInfoView::setDeviceDacName(const std::string& name) {
  if (name == deviceDacName_) return;
  deviceDacName_ = name;
  updateDataSource();
  reloadData();
}

void PlayMusicInfoView::loadMediaItemMetadata() {
  // Reset first, so that with no song, or one already loaded, a late notice for the previous song
  // finds nothing awaited.
  metadataIdentifier_ = 0;
  if (mediaItem_ && !mediaItem_->isLoadedMetaData()) metadataIdentifier_ = mediaItem_->quickLoadMetaData();
}

std::string PlayMusicInfoView::currentLyrics() const {
  // Asks the controller's selected song, not mediaItem_, which feeds the other rows. No song and a
  // song without lyrics both give an empty string, which leaves the lyrics section out.
  auto current = manager_.selectedMediaItem();
  return current ? current->lyrics().value_or(std::string()) : std::string();
}

void PlayMusicInfoView::updateDataSource() {
  ++generation_;
  const BaseMediaItem* item = mediaItem_.get();
  // Takes the getter as a member pointer, so one null check serves album, artist and title;
  // without a song each is empty.
  auto text = [item](BaseMediaItem::Text (BaseMediaItem::*get)() const) {
    return item ? nowplaying::shownText((item->*get)().value_or(std::string())) : std::string();
  };
  TitleAndValueObject song{"IDS_LBL_PLAYMUSICINFO_SECTION_PLAYSONGINFO", {}, {}};
  // The format's value is flagged as a string-table key. Album, artist and title are not, so a tag
  // that happens to begin like a key is shown as written. Unknown numbers show a dash: 16 bits
  // gives "16bit", 0 gives "-".
  song.rows = {
      {"IDS_LBL_PLAYMUSICINFO_ROW_FORMAT",
       manager_.isStreamingPlay() ? "IDS_LBL_FORMAT_STREAMING" : nowplaying::formatName(audioFormatType_), {}, true},
      {"IDS_LBL_PLAYMUSICINFO_ROW_ALBUM", text(&BaseMediaItem::albumTitle), {}},
      {"IDS_LBL_PLAYMUSICINFO_ROW_ARTIST", text(&BaseMediaItem::artist), {}},
      {"IDS_LBL_PLAYMUSICINFO_ROW_SONGTITLE", text(&BaseMediaItem::title), {}},
      {"IDS_LBL_PLAYMUSICINFO_ROW_BITRATE", bitCount_ ? std::to_string(bitCount_) + "bit" : "-", {}},
      {"IDS_LBL_PLAYMUSICINFO_ROW_SAMPLING",
       inputSamplingRate_ ? OVUtility::stringFromSamplingRate(inputSamplingRate_) : "-", {}},
      {"IDS_LBL_PLAYMUSICINFO_ROW_FALESIZE", nowplaying::fileSizeText(item ? item->fileSize() : 0), {}},
  };
  // This key stays only while the device name is empty, the same condition that flags the row's
  // value as a key below. A named device shows its model's second name if the table has one,
  // otherwise its own name.
  std::string device = "IDS_LBL_PLAYMUSICINFO_ROW_NODEVICE";
  if (!deviceName_.empty())
    device = nowplaying::NowPlayingEnvironment::current().dacModelName2(deviceName_).value_or(deviceName_);
  TitleAndValueObject output{"IDS_LBL_PLAYMUSICINFO_SECTION_DEVICEINFO", {}, {}};
  output.rows = {{"IDS_LBL_PLAYMUSICINFO_ROW_DEVICE", device, {}, deviceName_.empty()},
                 {"IDS_LBL_PLAYMUSICINFO_ROW_FREQUENCY", OVUtility::stringFromSamplingRate(outputSamplingRate_), {}}};
  dataSource_ = {std::move(song), std::move(output)};
  const std::string lyrics = currentLyrics();
  // The section exists only for a song with lyrics, so the table has two sections or three.
  if (!lyrics.empty()) dataSource_.push_back({kLyricsKey, {}, {{std::string(), lyrics, {}}}});
  registerLyricsRenderer();
}

int PlayMusicInfoView::lyricsRowHeight() const {
  std::string lyrics = currentLyrics();
  if (lyrics.empty()) return infoCellHeight();
  // Kept at 1 or more, as a view not yet given a size would make the wrap width zero or negative.
  const int wrapWidth = std::max(1, width() - 30);
  const QFont font = lyricsFont();
  // Each rebuild and resize comes through here, so the last layout is reused while text, width and
  // font all match. The font is compared because a form factor change can alter it at the same
  // width.
  if (wrapWidth == laidOutLyricsWidth_ && lyrics == laidOutLyrics_ && font == laidOutLyricsFont_)
    return laidOutLyricsHeight_;
  ++lyricsLayouts_;
  const QFontMetrics metrics(font);
  const QString shown = ui::textbreaks::forLayout(QString::fromStdString(lyrics), font, wrapWidth);
  // The rectangle's height is only a generous limit; the wrapped text decides the result. At a
  // view width of 400 the text wraps at 370, and if it comes out 600 high the row is 630.
  const QRect bounds = metrics.boundingRect(QRect(0, 0, wrapWidth, 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, shown);
  // The text can be moved only now, after its last use in this call.
  laidOutLyrics_ = std::move(lyrics);
  laidOutLyricsWidth_ = wrapWidth;
  laidOutLyricsFont_ = font;
  laidOutLyricsHeight_ = bounds.height() + 30;
  return laidOutLyricsHeight_;
}

void PlayMusicInfoView::registerLyricsRenderer() {
  // Changes what the table will use, not what it shows; a reloadData has to follow, as it does
  // after each path that leads here.
  table_->registerRenderer(QStringLiteral("lyrics"), std::make_shared<LyricsRenderer>(lyricsRowHeight()));
}

void PlayMusicInfoView::reloadData() { table_->reloadData(); }

int PlayMusicInfoView::numberOfRows(int section) const {
  // The negative test comes before the cast to size_t, which would turn -1 into a huge index.
  return section >= 0 && section < int(dataSource_.size()) ? int(dataSource_[size_t(section)].rows.size()) : 0;
}

QString PlayMusicInfoView::cellKind(ui::IndexPath path) const {
  // Indexes without a range check, as cellData does, so the path must name an existing section;
  // wholeTextAt checks its path before calling either.
  return dataSource_[size_t(path.section)].title == kLyricsKey ? QStringLiteral("lyrics") : QStringLiteral("info");
}

QVariant PlayMusicInfoView::cellData(ui::IndexPath path) const {
  const TitleAndValueObject& row = dataSource_[size_t(path.section)].rows[size_t(path.row)];
  // Lyrics go out as a plain string and other rows as a map, the forms their renderers unpack;
  // changing one side means changing the other.
  if (dataSource_[size_t(path.section)].title == kLyricsKey) return QString::fromStdString(currentLyrics());
  QVariantMap map;
  map[QStringLiteral("title")] = shown(row.title);
  // Only flagged values go through the string table, whereas titles are looked up whenever they
  // begin like a key.
  map[QStringLiteral("value")] = row.valueIsKey ? shown(row.value) : QString::fromStdString(row.value);
  return map;
}

int PlayMusicInfoView::infoCellHeight() { return wide() ? kWideInfoCellHeight : kInfoCellHeight; }

int PlayMusicInfoView::headerHeight(int section) const {
  if (!wide()) return kHeaderHeight;
  return section == 0 ? kWideFirstHeaderHeight : kWideHeaderHeight;
}

QString PlayMusicInfoView::headerTitle(int section) const { return shown(dataSource_[size_t(section)].title); }

void PlayMusicInfoView::didSelectGesture() {
  if (delegate_) delegate_->playMusicInfoViewDidSelect(*this);
}

QString PlayMusicInfoView::wholeTextAt(QPoint viewportPos) const {
  const QAbstractItemView* view = table_->view();
  // Positions are the viewport's own, as the tooltip event delivers them; below the last row there
  // is no index and so no text.
  const QModelIndex index = view->indexAt(viewportPos);
  if (!index.isValid()) return {};
  const ui::IndexPath path = ui::TableModel::pathOf(index);
  // cellKind is tested last because it needs a section already known to be in range.
  if (path.section < 0 || path.row < 0 || path.section >= numberOfSections() || path.row >= numberOfRows(path.section) ||
      cellKind(path) != QLatin1String("info"))
    return {};
  const QVariantMap map = cellData(path).toMap();
  const QString title = map.value(QStringLiteral("title")).toString();
  const QString value = map.value(QStringLiteral("value")).toString();
  const QFontMetrics metrics(infoFont());
  const InfoRowLayout layout = infoRowLayout(view->visualRect(index), title, metrics);
  // The 4 pixels infoRowLayout adds keep a title that fits from counting as cut: 80 fits in 84,
  // while 200 held to 135 does not.
  const bool cut = metrics.horizontalAdvance(title) > layout.titleRect.width() ||
                   metrics.horizontalAdvance(value) > layout.valueRect.width();
  return cut ? QStringLiteral("%1: %2").arg(title, value) : QString();
}

bool PlayMusicInfoView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != table_->view()->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends the second press of a double click as this event instead of a press; without it the
    // second release would find no press and be passed on.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Returning false lets the list have the event; returning true, as for the left button,
      // keeps it from the list.
      if (mouse->button() != Qt::LeftButton) return false;
      pressedAt_ = mouse->position().toPoint();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A release whose press was not seen here is left to the list.
      if (mouse->button() != Qt::LeftButton || !pressedAt_) return false;
      const QPoint moved = mouse->position().toPoint() - *pressedAt_;
      // The press is forgotten before the delegate is told, and a drag uses it up too. With a drag
      // distance of 10, a move by 3 and 4 counts 7 and is a tap; one by 6 and 5 counts 11 and is
      // not.
      pressedAt_.reset();
      // A press that became a drag is no tap.
      if (moved.manhattanLength() < QApplication::startDragDistance()) didSelectGesture();
      return true;
    }
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const QString whole = wholeTextAt(help->pos());
      // Empty means nothing is cut at this place, so a tooltip left from another row is taken
      // away.
      if (whole.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), whole, table_->view()->viewport());
      return true;
    }
    default: return false;
  }
}

// Reached for presses outside the list's viewport, such as in the 8-pixel margins above and below
// the table. Here any button counts, and already on the press.
void PlayMusicInfoView::mousePressEvent(QMouseEvent* event) {
  didSelectGesture();
  event->accept();
}

void PlayMusicInfoView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The wrap width follows the view's width, so the lyrics row is measured before the table
  // reloads; a change of height alone reuses the stored layout.
  registerLyricsRenderer();
  reloadData();
}

void PlayMusicInfoView::paintEvent(QPaintEvent*) {
  // Stands in for the dark blur over the artwork.
  QPainter painter(this);
  // The list above is transparent, so this one fill is the background behind all the rows.
  painter.fillRect(rect(), ui::Appearance::textScrim());
}
