/*
 * Shows the songs queued behind the first entry of the playing list and lets the user drag them
 * into another order. Table row r stands for list index r + 1, so entry 0 is neither shown nor
 * moved. The dialog works on a copy of the manager's list, taken anew on song-change notifications
 * and after a move. A drop is turned into a move on the manager, which holds the real list; if
 * that list has changed since the copy was taken, the drop is first translated to it. Cells paint
 * through a loader whose change signal repaints the table.
 */
#include "screens/nowplaying/NextMusicDialogView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "library/model/BaseMediaItem.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/cells/MediaCellText.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/RowText.h"
#include "ui/table/TableView.h"

namespace {

using ItemList = NextMusicDialogView::ItemList;

// The position of the n-th entry of `item` (counting from `from`), or -1.
int64_t positionOf(const ItemList& list, const std::shared_ptr<BaseMediaItem>& item, int64_t occurrence, int64_t from) {
  // Entries are compared by pointer, and the count goes down just on a match because of the
  // short-circuit. In [A, B, A, A], looking for A with occurrence 1 from index 1 passes index 2
  // and returns 3.
  for (int64_t i = from; i < int64_t(list.size()); ++i)
    if (list[size_t(i)] == item && occurrence-- == 0) return i;
  return -1;
}

// Which entry of the same item `position` is, counting from `from`.
int64_t occurrenceAt(const ItemList& list, int64_t position, int64_t from) {
  // The counterpart of positionOf(): in [A, B, A, A], position 3 counted from 1 gives 1. The pair
  // lets a song queued several times be found again in another list.
  int64_t n = 0;
  for (int64_t i = from; i < position; ++i)
    if (list[size_t(i)] == list[size_t(position)]) ++n;
  return n;
}

// A song to come: artwork, title, "artist / album", and the format and sampling badges.
class NextSongCellRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 64;
  // The loader is borrowed, so it must outlive every paint.
  explicit NextSongCellRenderer(mediacell::MediaCellLoader* loader) : loader_(loader) {}
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    const auto cell = data.value<mediacell::SongCellData>();
    // A null item leaves the row blank.
    if (!cell.item) return;
    const BaseMediaItem& item = *cell.item;
    // Requested while painting, so it is asked for as rows come into view; the loader's changed
    // signal then brings a repaint.
    loader_->needMetadata(cell.item);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = kHeight - 12;
    const QRect art(rect.left() + 8, rect.top() + 6, side, side);
    // The loader is asked for device pixels: a side of 52 becomes 104 at a ratio of 2.
    const QPixmap pixmap = loader_->artwork(cell.item, int(side * painter.device()->devicePixelRatioF()));
    // The one "no artwork" picture of every list.
    painter.drawPixmap(art, pixmap.isNull() ? ui::ImageStore::named(QStringLiteral("noimage_s"), art.size(),
                                                                    painter.device()->devicePixelRatioF())
                                            : pixmap);
    const int x = art.right() + 10, width = std::max(0, rect.right() - 8 - x);
    const QFont title = ui::TypeScale::font(painter.font(), 17, true);
    painter.setFont(title);
    painter.setPen(mediacell::greyTitle(item) ? ui::Appearance::unplayableTitle()
                                              : QApplication::palette().color(QPalette::Text));
    const QFontMetrics titleMetrics(title);
    // Lines are placed by baseline, each rectangle's top being the baseline less the font's
    // ascent. The later lines follow at steps of 15, whatever the height of the title font.
    int baseline = rect.top() + 6 + titleMetrics.ascent();
    ui::rowtext::draw(painter, state, QRect(x, baseline - titleMetrics.ascent(), width, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(nowplaying::shownText(item.title().value_or(""))));
    const QFont info = ui::TypeScale::font(title, 10);
    painter.setFont(info);
    painter.setPen(QApplication::palette().color(QPalette::PlaceholderText));
    baseline += 15;
    const QFontMetrics infoMetrics(info);
    ui::rowtext::draw(painter, state, QRect(x, baseline - infoMetrics.ascent(), width, infoMetrics.height()),
                      Qt::AlignLeft | Qt::AlignTop, cell.info);
    baseline += 15;
    const QColor badge = ui::Appearance::badgeFill(mediacell::highResBadges(item));
    int bx = x;
    for (const std::string& text : {mediacell::formatBadgeText(item), mediacell::samplingBadgeText(item)}) {
      const QFont font = ui::TypeScale::font(info, 10, true);
      painter.setFont(font);
      const QFontMetrics metrics(font);
      const QString shown = QString::fromStdString(text);
      // The text gets 3 units of room on either side.
      const QRect box(bx, baseline - metrics.ascent() - 1, metrics.horizontalAdvance(shown) + 6, metrics.height() + 1);
      QPainterPath path;
      path.addRoundedRect(box, 1, 1);
      painter.fillPath(path, badge);
      painter.setPen(Qt::white);
      painter.drawText(box, Qt::AlignCenter, shown);
      // QRect::right() is the last column inside the box, so adding 5 leaves a gap of 4 between
      // the badges.
      bx = box.right() + 5;
    }
    painter.setPen(ui::Appearance::separator());
    painter.drawLine(QPoint(x, rect.bottom()), rect.bottomRight());
    painter.restore();
  }

 private:
  mediacell::MediaCellLoader* loader_;
};

}  // namespace

// The loader is made before the renderer that borrows it, and the first reloadList() comes last,
// once the table exists.
NextMusicDialogView::NextMusicDialogView(MusicPlayManager& manager, QWidget* window)
    : DialogBaseView(kContentsHeight, window), manager_(manager), loader_(std::make_unique<mediacell::MediaCellLoader>()) {
  setObjectName(QStringLiteral("NextMusicDialogView"));
  QWidget* panel = oContentsView();
  QLabel* title = dialogparts::titleLabel(panel);
  title->setText(ui::Strings::ids("IDS_LBL_NEXTPLAY_MUSIC"));
  contentsLayout()->addWidget(title);
  table_ = new ui::TableView(this, panel);
  table_->setObjectName(QStringLiteral("oTableView"));
  table_->registerRenderer(QStringLiteral("nextSong"), std::make_shared<NextSongCellRenderer>(loader_.get()));
  QAbstractItemView* tree = table_->view();
  // Restricts dragging to moves within this table.
  tree->setDragDropMode(QAbstractItemView::InternalMove);
  tree->setDragEnabled(true);
  tree->setAcceptDrops(true);
  tree->setDropIndicatorShown(true);
  contentsLayout()->addWidget(table_, 1);
  okBtn_ = dialogparts::button(panel, "oOKBtn");
  okBtn_->setText(ui::Strings::ids("IDS_BTN_OK"));
  contentsLayout()->addWidget(okBtn_);
  connect(okBtn_, &QPushButton::clicked, this, &NextMusicDialogView::ok);
  // The viewport is the context object, so the connection ends with it and the lambda cannot touch
  // a deleted view.
  connect(loader_.get(), &mediacell::MediaCellLoader::changed, tree->viewport(), [tree] { tree->viewport()->update(); });

  auto& center = platform::NotificationCenter::defaultCenter();
  // The callbacks capture this, so the observers must not outlast the dialog.
  for (const char* name : {MusicPlayManagerWillChangeMusicNotification, MusicPlayManagerDidChangeMusicNotification})
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { reloadList(); }));
  reloadList();
}

// Defined here, where MediaCellLoader is a complete type, as unique_ptr needs to delete it.
NextMusicDialogView::~NextMusicDialogView() = default;

NextMusicDialogView* NextMusicDialogView::showWithHandler(MusicPlayManager& manager, ClickButtonHandler handler) {
  auto* dialog = new NextMusicDialogView(manager);
  // Set before showing, so the handler is in place for the first click.
  dialog->setClickButtonHandler(std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}

void NextMusicDialogView::reloadList() {
  // The copy is replaced before the table reloads, since the row count and cells are read from it.
  // moveRow() later compares this copy with the manager's list.
  mediaItems_ = manager_.getPlayingItemList();
  table_->reloadData();
}

void NextMusicDialogView::ok() {
  // OK reports the cancel index: moves have already gone to the manager, so nothing is left to
  // confirm.
  if (clickButtonHandler()) reportClick(cancelButtonIndex());
  dismissWithAnimated(true);
}

// The size is converted to int before the subtraction, so an empty list gives -1 and then 0 rather
// than a huge unsigned number.
int NextMusicDialogView::numberOfRows(int) const { return std::max<int>(0, int(mediaItems_.size()) - 1); }

QVariant NextMusicDialogView::cellData(ui::IndexPath path) const {
  mediacell::SongCellData data;
  // The row must be below numberOfRows(), as the index is not checked.
  data.item = mediaItems_[size_t(path.row) + 1];
  if (data.item) data.info = QString::fromStdString(nowplaying::shownText(mediacell::songInfoText(*data.item)));
  return QVariant::fromValue(data);
}

// Treats the target as the row where the song ends up. Dragging row 0 to row 2 in [A, B, C, D, E]
// gives a = 1 and b = 3, and the wanted list becomes [A, C, D, B, E].
void NextMusicDialogView::moveRow(ui::IndexPath from, ui::IndexPath to) {
  const int64_t a = int64_t(from.row) + 1, b = int64_t(to.row) + 1;
  const int64_t count = int64_t(mediaItems_.size());
  if (a < 1 || b < 1 || a >= count || b >= count || a == b) return;
  // The dialog's list after the move, and the dragged song's place in it.
  ItemList wanted = mediaItems_;
  const auto dragged = wanted[size_t(a)];
  // Counted before the erase, while the dragged song still stands at its old index.
  const int64_t occurrence = occurrenceAt(wanted, a, 1);
  wanted.erase(wanted.begin() + a);
  wanted.insert(wanted.begin() + b, dragged);

  const ItemList live = manager_.getPlayingItemList();
  if (live == mediaItems_) {
    manager_.moveSongAtIndex(a, b);
  } else {
    // The list changed under the dialog: move the dragged song itself, next to the song it was
    // dropped behind (or ahead of the one it was dropped before).
    const int64_t source = positionOf(live, dragged, occurrence, 1);
    // If the song has left the list there is nothing to move, and the reload below shows the
    // present state.
    if (source >= 1) {
      ItemList rest = live;
      // The destination is counted in the list without the dragged song, as b is. With X appended
      // to the live list [A, B, C, D, E], rest is [A, C, D, E, X]; D stands at 2, so B goes to 3.
      rest.erase(rest.begin() + source);
      int64_t destination = -1;
      // At b = 1 the song before is entry 0, which is no row of the table, so it is not used as an
      // anchor.
      if (b - 1 >= 1) {
        const int64_t previous = positionOf(rest, wanted[size_t(b - 1)], occurrenceAt(wanted, b - 1, 1), 1);
        if (previous >= 1) destination = previous + 1;
      }
      // Tried when the song before gave no place. With D gone, rest is [A, C, E]; E stands at 2,
      // and B takes that index.
      if (destination < 0 && b + 1 < int64_t(wanted.size())) {
        const int64_t next = positionOf(rest, wanted[size_t(b + 1)], occurrenceAt(wanted, b + 1, 1), 1);
        if (next >= 1) destination = next;
      }
      // With neither neighbour found, a drop at the top goes to the first place and other drops to
      // the end.
      if (destination < 0) destination = b == 1 ? 1 : int64_t(rest.size());
      // Since source is at least 1, rest still holds entry 0, so the upper bound is at least 1 and
      // the range is valid.
      destination = std::clamp<int64_t>(destination, 1, int64_t(rest.size()));
      if (destination != source) manager_.moveSongAtIndex(source, destination);
    }
  }
  // Runs after both paths, even when nothing moved, so the rows match the manager's list rather
  // than the dropped order.
  reloadList();
}
