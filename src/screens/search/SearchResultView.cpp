/*
 * Feeds a table from SearchResults and turns taps on its rows into section toggles, ticks or calls
 * on the delegate. Text and source go into results_, whose handler brings new results back through
 * showResults; the table then asks numberOfRows, cellKind and cellData. A toggle runs an arrow
 * turn and a row fade, which share arrowAngles_, fadingSections_, closingRows_ and rowsOpacity_
 * with those table callbacks. A closing section stays open in results_ until its fade ends, so
 * code that reloads the table or changes the open state ends running animations first.
 */
#include "screens/search/SearchResultView.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/playlist/PlaylistEditManager.h"
#include "platform/MainQueue.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "screens/library/TitleInfoCell.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace screens {

namespace {

constexpr const char* kHeaderKind = "SearchIndexCell";
constexpr const char* kAlbumKind = "AlbumCell";
constexpr const char* kTitleInfoKind = "TitleInfoCell";
constexpr const char* kSongKind = "SongCell";

// Added to a row kind's name to get the kind of its fading twin. The constructor registers the
// twins and cellKind returns them, so both have to build the names in the same way.
constexpr const char* kFadingSuffix = "+fading";
// How long the header's arrow turns and the rows of a section come or go.
constexpr int kSectionAnimationMs = 300;

// A section's header row: its title with the count, an arrow turned a quarter down while open
// ("angle", 0 to 90, in between while it turns), and a separator while the section shows no rows
// under it.
class SearchIndexCellRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 40; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState&) const override {
    const QVariantMap map = data.toMap();
    const QFont font = ui::TypeScale::font(painter.font(), 14, true);
    painter.setFont(font);
    const QColor ink = painter.device() ? QPalette().color(QPalette::Text) : QColor(Qt::black);
    painter.setPen(ink);
    painter.drawText(rect.adjusted(12, 0, -40, 0), Qt::AlignVCenter | Qt::AlignLeft, map.value("title").toString());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the middle of the arrow so that rotate turns it in place. At 0 the tip
    // (2.5, 0) points right; at 90 it lands on (0, 2.5), which is down, as y grows downwards.
    painter.translate(rect.right() - 22, rect.center().y() + 0.5);
    painter.rotate(map.value("angle").toDouble());
    QPen pen(ink, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF chevron[] = {{-2.5, -5}, {2.5, 0}, {-2.5, 5}};
    painter.drawPolyline(chevron, 3);
    painter.restore();
    if (map.value("separator").toBool()) {
      painter.setPen(ui::Appearance::separator());
      painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    }
  }
};

// The rows' first paint in a process costs what later paints do not (the faces at the rows'
// sizes, the fallback face of Japanese names, the glyphs of the common letters, the
// placeholder artwork at the rows' size): one row of each kind is painted off screen as an
// overlay is first shown, wide enough for every letter, a kind a main-queue task, so that the
// first results of the first key do not pay for it. No loader: nothing is loaded for the
// made-up item.
void warmUpRowKind(const QPointer<QWidget>& view, int kind) {
  // Each kind is a separate task, so the table's view may be gone by the time one runs; the chain
  // then ends here.
  if (!view) return;
  static const std::string letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,'&-() "
      "あいうえおかきくけこんの アイウエオカキクケコンー 音楽曲歌日本";
  auto item = std::make_shared<BaseMediaItem>();
  item->setTitle(letters);
  item->setArtist(letters);
  item->setAlbumTitle(letters);
  item->setAlbumArtist(letters);
  item->setPlaybackDuration(245);
  item->setAssetURL(platform::Url::parse("file:///music/song.flac"));
  item->setIsLoadedMetaData(true);
  item->setSamplingRate(96000);
  item->setBitCount(24);
  item->setFavorite(1);
  std::shared_ptr<ui::CellRenderer> renderer;
  QVariant data;
  switch (kind) {
    case 0: {
      renderer = std::make_shared<SearchIndexCellRenderer>();
      QVariantMap map;
      map["title"] = ui::Strings::formatIds("IDS_LBL_SEARCH_SONG", {QString::fromStdString(letters)});
      map["open"] = true;
      map["separator"] = true;
      data = map;
      break;
    }
    case 1: {
      renderer = std::make_shared<mediacell::SongCellRenderer>(nullptr);
      mediacell::SongCellData cell;
      cell.item = item;
      data = QVariant::fromValue(cell);
      break;
    }
    case 2: {
      renderer = std::make_shared<mediacell::AlbumCellRenderer>(nullptr);
      mediacell::AlbumCellData cell;
      cell.item = item;
      cell.songCount = 12;
      cell.totalPlaybackDuration = 3600;
      data = QVariant::fromValue(cell);
      break;
    }
    case 3: {
      renderer = std::make_shared<TitleInfoCellRenderer>();
      TitleInfoCellData cell;
      cell.title = QString::fromStdString(letters);
      cell.info = QString::fromStdString(letters);
      data = QVariant::fromValue(cell);
      break;
    }
    // Kinds 0 to 3 each queue the next one at the end of the function. Kind 4 returns here before
    // anything is queued, which ends the chain.
    default: return;
  }
  constexpr int kWidth = 1200;
  const qreal ratio = view->devicePixelRatioF();
  // The image is sized in device pixels and painted in logical ones: at a ratio of 1.5 a header
  // row of 1200 by 40 takes 1800 by 60 pixels, and deviceIndependentSize gives back 1200 by 40 for
  // the paint.
  QImage image(QSize(kWidth, renderer->height()) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  // The faces are chosen for the device's resolution: the view's, as its rows are painted.
  image.setDotsPerMeterX(qRound(view->logicalDpiX() / 0.0254));
  image.setDotsPerMeterY(qRound(view->logicalDpiY() / 0.0254));
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setFont(view->font());
    renderer->paint(painter, QRect(QPoint(0, 0), image.deviceIndependentSize().toSize()), data, ui::CellState{});
  }
  platform::MainQueue::async([view, kind] { warmUpRowKind(view, kind + 1); });
}

// Makes a new query object on each call and hands it to the caller. Device types other than 0, 1
// and 5 get nullptr.
std::unique_ptr<BaseMediaQuery> searchQueryFor(int64_t deviceType) {
  // The device library is searched for its own source and for the streaming source 5.
  if (deviceType == 0 || deviceType == 5) return shell::mediaQueryForDeviceType(0);
  if (deviceType == 1) return shell::mediaQueryForDeviceType(1);
  return nullptr;
}

// Builds the filter for the screen that an album or artist row opens. An absent id adds no
// condition, and the grouping is set only when one is passed.
std::shared_ptr<BaseMediaQueryFilter> idFilter(QueryItemType type, const BaseMediaItem::Number& id,
                                               std::optional<int64_t> grouping = std::nullopt) {
  auto filter = BaseMediaQueryFilter::filter();
  if (id) filter->addQueryItem(QueryItem::queryItemWithType(type, *id));
  if (grouping) filter->setGroupingType(*grouping);
  return filter;
}

// A kind's rows painted at the opacity of the rows that are coming or going.
class FadingRenderer final : public ui::CellRenderer {
 public:
  // The opacity is shared with the view, not copied: the fade's step writes the number and the
  // next repaint reads it here, so no renderer has to be replaced while rows fade.
  FadingRenderer(std::shared_ptr<const ui::CellRenderer> inner, std::shared_ptr<const double> opacity)
      : inner_(std::move(inner)), opacity_(std::move(opacity)) {}
  int height() const override { return inner_->height(); }
  bool heightFollowsText() const override { return inner_->heightFollowsText(); }
  int heightFor(const QVariant& data, int width, const QFont& font) const override {
    return inner_->heightFor(data, width, font);
  }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    painter.save();
    // Multiplied with what the painter already has, so an outer opacity of 0.5 and a fade at 0.5
    // paint at 0.25 instead of the fade overriding the outer one.
    painter.setOpacity(painter.opacity() * *opacity_);
    inner_->paint(painter, rect, data, state);
    painter.restore();
  }
  QWidget* makePlayingMark(QWidget* parent) const override { return inner_->makePlayingMark(parent); }

 private:
  std::shared_ptr<const ui::CellRenderer> inner_;
  std::shared_ptr<const double> opacity_;
};

}  // namespace

SearchResultView::SearchResultView(QWidget* parent) : shell::SearchOverlay(parent), results_(nullptr) {
  table_ = new ui::TableView(this, this);
  table_->view()->setObjectName(QStringLiteral("oSearchTableView"));
  table_->registerRenderer(kHeaderKind, std::make_shared<SearchIndexCellRenderer>());
  const std::pair<const char*, std::shared_ptr<const ui::CellRenderer>> rowKinds[] = {
      {kAlbumKind, std::make_shared<mediacell::AlbumCellRenderer>(&loader_)},
      {kTitleInfoKind, std::make_shared<TitleInfoCellRenderer>()},
      {kSongKind, std::make_shared<mediacell::SongCellRenderer>(&loader_)}};
  // Each row kind is registered twice, plain and fading, around the same inner renderer, so both
  // have the same height and content and a row does not jump when its kind changes. The header has
  // no fading twin, as it stays in place during a toggle.
  for (const auto& [kind, renderer] : rowKinds) {
    table_->registerRenderer(QString::fromLatin1(kind), renderer);
    table_->registerRenderer(QString::fromLatin1(kind) + QLatin1String(kFadingSuffix),
                             std::make_shared<FadingRenderer>(renderer, rowsOpacity_));
  }
  // Two plain objects serve as animation owners, so that finishSectionAnimations can stop the
  // turns and the fades separately and in a fixed order.
  arrowTurns_ = new QObject(this);
  rowsFades_ = new QObject(this);
  // Scrolling the results leaves the search field its typing: a phone drops its on-screen
  // keyboard there because it covers the results, which a desktop's keyboard never does.
  table_->hide();
  // The cell renderers hold a pointer to loader_. A change in it needs only a repaint, not a
  // reload, so running animations and the scroll place are left alone.
  connect(&loader_, &mediacell::MediaCellLoader::changed, this, [this] { table_->view()->viewport()->update(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);

  results_.setResultsHandler([this] { showResults(); });

  auto& center = platform::NotificationCenter::defaultCenter();
  // The playing mark is worked out in cellData, so a change of song needs the rows to be asked for
  // again, but no new search.
  musicObserver_ = center.addObserver(MusicPlayManagerWillChangeMusicNotification, nullptr,
                                      [this](const platform::Notification&) { reloadData(); });
  libraryObserver_ = center.addObserver("iTunesMediaDidChangeNotification", nullptr, [this](const platform::Notification&) {
    if (deviceType_ != 0) return;
    results_.reloadDataSource();
  });
}

SearchResultView::~SearchResultView() = default;

void SearchResultView::showEvent(QShowEvent* event) {
  shell::SearchOverlay::showEvent(event);
  // Shown as the search begins, before its first key: the time to pay for the first search
  // and the rows' first paint. After the list has handed over what it shows with (its source,
  // the empty text).
  QPointer<SearchResultView> self(this);
  // The task runs after the current event, when the view may have been destroyed, hidden again or
  // given a text. It checks for each of these; once there is a text, its own search is under way
  // and a preparing one has no use.
  platform::MainQueue::async([self] {
    if (!self || !self->isVisible()) return;
    if (!self->prepared_ && self->results_.hasQueries() && self->results_.text().empty()) {
      self->prepared_ = true;
      self->results_.prepare();
    }
  });
  // Static, so the rows are warmed up once in the process, by whichever overlay is shown first;
  // prepared_ in contrast is kept per view and cleared on a change of source.
  static bool warmedUp = false;
  if (!std::exchange(warmedUp, true)) {
    QPointer<QWidget> view = table_->view();
    platform::MainQueue::async([view] { warmUpRowKind(view, 0); });
  }
}

void SearchResultView::updateQuery() {
  const int64_t source = deviceType_;
  // The factory carries the source by value and reads nothing from the view, so it gives queries
  // for the source set at this call whenever it is run.
  results_.updateQuery([source] { return searchQueryFor(source); });
  queriesMade_ = true;
}

void SearchResultView::setDeviceType(int64_t deviceType) {
  // A real change makes the new source's queries before the search is run again, so that the
  // reload does not use the old source's. It also clears prepared_, since the new source has not
  // had its first search yet.
  if (deviceType != deviceType_) {
    deviceType_ = deviceType;
    prepared_ = false;
    updateQuery();
    results_.reloadDataSource();
    reloadData();
  } else if (!queriesMade_) {
    // deviceType_ starts at -1, so a first call with -1 is no change; the queries are still made
    // then, once.
    updateQuery();
  }
}

void SearchResultView::setText(const QString& text) {
  // Without a text the overlay shows nothing of its own: the whole list stays in sight under it.
  table_->setVisible(!text.isEmpty());
  setAutoFillBackground(!text.isEmpty());
  results_.setText(text.toStdString());
  reloadData();
}

// Animations end before the table reloads. A closing fade's completion removes rows from the
// model, and that has to happen while the model still has the rows the fade began with.
void SearchResultView::reloadData() {
  finishSectionAnimations();
  table_->reloadData();
}

void SearchResultView::showResults() {
  // New results of the text already shown (a song marked or deleted, the rest of a first page)
  // keep the reader's place; those of a new text start at the top.
  QScrollBar* bar = table_->view()->verticalScrollBar();
  // The place is read before the reload, which can move the bar. setValue keeps it within the
  // bar's range, so a list that has become shorter ends up at its last position.
  const int offset = results_.shownText() == placeText_ ? bar->value() : 0;
  placeText_ = results_.shownText();
  reloadData();
  bar->setValue(offset);
}

void SearchResultView::allCloseSections() {
  // This has to come before the sections are closed. A closing fade still running toggles its
  // section when it ends; if that happened after allCloseSections, for example in the reload
  // below, the toggle would open the section again.
  finishSectionAnimations();
  results_.allCloseSections();
  reloadData();
}

void SearchResultView::finishSectionAnimations() {
  ui::Anim::stopAll(arrowTurns_);
  // A fade's completion runs on a stop too: rows on their way out are taken out.
  ui::Anim::stopAll(rowsFades_);
}

double SearchResultView::arrowAngle(int section) const {
  // While an arrow turns, its angle comes from the animation, since the open state flips at once
  // on opening but only at the fade's end on closing. With no entry the angle follows the state:
  // 90 when open, 0 when closed.
  auto turning = arrowAngles_.find(section);
  if (turning != arrowAngles_.end()) return turning->second;
  return results_.isOpen(section) ? 90 : 0;
}

bool SearchResultView::isFading(int section) const { return fadingSections_.count(section) != 0; }

int SearchResultView::numberOfRows(int section) const {
  // Rows on their way out are still there while they fade.
  if (closingRows_ && isFading(section)) return results_.numberOfOpenRows(section);
  return results_.numberOfRows(section);
}

// Opening changes the state in results_ first and then fades the new rows in; closing fades the
// rows out first and changes the state when they are removed. Both keep the state change inside
// the table model's batch, so that the row counts it asks for agree with the rows it is adding or
// removing.
void SearchResultView::toggleSection(int section) {
  // Ending a running toggle first makes isOpen current. A second tap during a closing fade
  // completes the closing, finds the section closed and so opens it.
  finishSectionAnimations();
  const bool opening = !results_.isOpen(section);
  // The arrow turns a quarter: down as the section opens, back as it closes.
  arrowAngles_[section] = opening ? 0 : 90;
  QPointer<SearchResultView> self(this);
  auto repaint = [self] {
    if (self) self->table_->view()->viewport()->update();
  };
  ui::Anim::run(
      arrowTurns_, kSectionAnimationMs, arrowAngles_[section], opening ? 90.0 : 0.0,
      [this, section, repaint](const QVariant& value) {
        arrowAngles_[section] = value.toDouble();
        repaint();
      },
      [this, section, repaint](bool) {
        // With the entry gone, arrowAngle goes back to the section's open state. The same happens
        // when the turn is stopped early, so no arrow is left at an angle in between.
        arrowAngles_.erase(section);
        repaint();
      });
  // A section that found nothing only changes its state and its arrow.
  if (results_.headerCount(section) == 0) {
    results_.toggle(section);
    repaint();
    return;
  }
  // Its rows (the artists' with the album artists') come or go in one batch, fading.
  fadingSections_ = {section};
  // The album artists have no header row of their own: they open and close with the artists'
  // header and fade along with them.
  if (section == SearchResults::Artists) fadingSections_.insert(SearchResults::AlbumArtists);
  ui::TableModel* model = table_->model();
  if (opening) {
    *rowsOpacity_ = 0;
    // Two sections may be added, but results_ is toggled only once, by the first callback that
    // runs. The callbacks refer to this local, so they must run before appendRows returns.
    bool toggled = false;
    for (int s : fadingSections_) {
      // The first row to add: 1 skips a section's header, 0 takes the album artists from their
      // first row. With numberOfOpenRows at 13 the songs pass 1 and 12; with 5 the album artists
      // pass 0 and 4.
      const int header = s == SearchResults::AlbumArtists ? 0 : 1;
      const int rows = results_.numberOfOpenRows(s);
      model->appendRows(s, header, rows - 1, [this, section, &toggled] {
        if (!std::exchange(toggled, true)) results_.toggle(section);
      });
    }
    // When no callback ran, the state still has to change, or the arrow would turn to open over a
    // section that stays closed.
    if (!toggled) results_.toggle(section);
  } else {
    // The state in results_ is left open here. The flag makes numberOfRows keep counting the rows
    // that are fading, and the completion below clears it just before the toggle.
    closingRows_ = true;
    *rowsOpacity_ = 1;
  }
  ui::Anim::run(
      rowsFades_, kSectionAnimationMs, *rowsOpacity_, opening ? 1.0 : 0.0,
      [this, repaint](const QVariant& value) {
        *rowsOpacity_ = value.toDouble();
        repaint();
      },
      [this, section, opening, repaint](bool) {
        *rowsOpacity_ = 1;
        // The set is emptied before rows are removed, so cellKind gives the plain kinds again. The
        // local copy still names the sections whose rows have to go.
        const std::set<int> sections = std::exchange(fadingSections_, {});
        if (!opening) {
          bool toggled = false;
          for (int s : sections) {
            const int header = s == SearchResults::AlbumArtists ? 0 : 1;
            const int rows = results_.numberOfOpenRows(s);
            // As on opening, one toggle serves both sections. Clearing closingRows_ and toggling
            // inside the callback makes numberOfRows drop to the closed count at the point where
            // the model takes the rows out.
            table_->model()->removeSectionRows(s, header, rows - 1, [this, section, &toggled] {
              if (!std::exchange(toggled, true)) {
                closingRows_ = false;
                results_.toggle(section);
              }
            });
          }
          if (!toggled) {
            closingRows_ = false;
            results_.toggle(section);
          }
        }
        repaint();
      });
}

QString SearchResultView::cellKind(ui::IndexPath path) const {
  // Asked for every row as a long list is laid out: shared strings, not one made per row.
  static const QString header = QString::fromLatin1(kHeaderKind), album = QString::fromLatin1(kAlbumKind),
                       song = QString::fromLatin1(kSongKind), titleInfo = QString::fromLatin1(kTitleInfoKind);
  static const QString fadingAlbum = album + QLatin1String(kFadingSuffix),
                       fadingSong = song + QLatin1String(kFadingSuffix),
                       fadingTitleInfo = titleInfo + QLatin1String(kFadingSuffix);
  // Headers are tested first and keep their plain kind even in a fading section, so only the rows
  // below them fade.
  if (SearchResults::isHeaderRow(path)) return header;
  const bool fading = isFading(path.section);
  switch (path.section) {
    case SearchResults::Albums: return fading ? fadingAlbum : album;
    case SearchResults::Songs: return fading ? fadingSong : song;
    default: return fading ? fadingTitleInfo : titleInfo;
  }
}

QVariant SearchResultView::cellData(ui::IndexPath path) const {
  if (SearchResults::isHeaderRow(path)) {
    // Indexed by section number: albums, artists, album artists, songs. The third is empty because
    // that section has no header row; a change in the order of the sections needs the same change
    // here.
    static const char* keys[] = {"IDS_LBL_SEARCH_ALBUM", "IDS_LBL_SEARCH_ARTIST", "", "IDS_LBL_SEARCH_SONG"};
    const bool open = results_.isOpen(path.section);
    QVariantMap map;
    map["title"] = ui::Strings::formatIds(keys[path.section], {QString::number(results_.headerCount(path.section))});
    map["open"] = open;
    map["angle"] = arrowAngle(path.section);
    // The line is drawn under a closed section and under an open one without items. An open
    // section with 12 items has none, as its rows follow directly.
    map["separator"] = !(open && results_.itemCount(path.section) > 0);
    return map;
  }
  auto item = results_.itemAt(path);
  // A path without an item gives empty data instead of a cell that points to nothing.
  if (!item) return {};
  switch (path.section) {
    case SearchResults::Albums: {
      mediacell::AlbumCellData cell;
      cell.item = item;
      cell.songCount = item->subItemCount();
      cell.totalPlaybackDuration = item->totalPlaybackDuration();
      return QVariant::fromValue(cell);
    }
    case SearchResults::Artists:
    case SearchResults::AlbumArtists: {
      const bool albumArtist = path.section == SearchResults::AlbumArtists;
      TitleInfoCellData cell;
      cell.item = item;
      cell.title = QString::fromStdString((albumArtist ? item->albumArtist() : item->artist()).value_or(""));
      cell.info =
          ui::Strings::pluralIds("IDS_LBL_ALBUM_SONG", {results_.albumCountAt(path), uint64_t(item->subItemCount())});
      return QVariant::fromValue(cell);
    }
    default: {
      mediacell::SongCellData cell;
      cell.item = item;
      const std::string url = item->assetURL().string();
      // These modes show a tick box in place of the playing mark. Only the adding mode fills it in
      // from the playlist editor: ticked when the path is selected, and disabled when existPath
      // says it is already there.
      if (vcMode_ == VCModeAddSong || viewType_ == ViewTypePlaylistDeleteSong || viewType_ == ViewTypeEditHDMusicList) {
        cell.checkBox = true;
        if (vcMode_ == VCModeAddSong) {
          auto& editor = PlaylistEditManager::sharedManager();
          cell.checkOn = editor.isSelectedPath(url);
          cell.checkEnabled = !editor.existPath(url);
        }
      } else {
        auto playing = shell::listPlayingItem();
        cell.playing = playing && playing->assetURL() == item->assetURL();
      }
      return QVariant::fromValue(cell);
    }
  }
}

void SearchResultView::didSelectRow(ui::IndexPath path) {
  // A row acts like a button, so the selection the tap made is dropped at once and no row stays
  // highlighted.
  table_->view()->clearSelection();
  if (SearchResults::isHeaderRow(path)) {
    toggleSection(path.section);
    return;
  }
  if (auto item = results_.itemAt(path)) didSelectItem(path, item);
}

void SearchResultView::didSelectItem(ui::IndexPath path, const std::shared_ptr<BaseMediaItem>& item) {
  if (path.section == SearchResults::Songs) {
    if (vcMode_ == VCModeAddSong) {
      auto& editor = PlaylistEditManager::sharedManager();
      const std::string url = item->assetURL().string();
      // The same test that disables the tick box in cellData: a tap on such a row does nothing.
      if (editor.existPath(url)) return;
      editor.selectPlaylistMember(url, item->playbackDuration(), deviceType_);
      // The tick is read from the editor in cellData, so the rows have to be asked for again to
      // show it.
      reloadData();
      return;
    }
    // The delegate gets all the found songs and the tapped one, so playback can go on through the
    // results and not stop after a single song.
    if (delegate())
      delegate()->searchResultViewDidSelectPlayWithMediaItems(*this, results_.allSongs(), item,
                                                               shell::listPlayManager().prefPlayMode());
    return;
  }
  // Tested before the container is made: it is created without an owner and handed to the delegate
  // as a plain pointer, so without a delegate nothing would take it.
  if (!delegate()) return;
  shell::ListContainerViewController* container = nullptr;
  if (path.section == SearchResults::Albums) {
    container = new shell::ListContainerViewController(ListViewDefine::nextViewType(ViewTypeAlbumList));
    container->setHeaderTitle(QString::fromStdString(item->albumTitle().value_or("")));
    container->setFilter(idFilter(QueryItemTypeAlbumID, item->albumID(), QueryItemTypeGroupingTrackOrder));
  } else {
    const bool albumArtist = path.section == SearchResults::AlbumArtists;
    container = new shell::ListContainerViewController(ListViewDefine::nextViewType(ViewTypeArtist));
    container->setHeaderTitle(QString::fromStdString(item->artist().value_or("")));
    container->setFilter(albumArtist ? idFilter(QueryItemTypeAlbumArtistID, item->albumArtistID())
                                     : idFilter(QueryItemTypeArtistID, item->artistID()));
    container->setShowSuffleCell(vcMode_ != VCModeAddSong && vcMode_ != VCModeAlarmSong);
  }
  container->setDeviceType(deviceType_);
  container->setMediaItem(item);
  container->setVcMode(vcMode_);
  delegate()->searchResultViewDidSelectWithViewController(*this, container);
}

bool SearchResultView::isEditingCellAtIndexPath(ui::IndexPath path) const {
  // Row 0 of the songs is the header, so song rows start at 1.
  return deviceType_ == 1 && path.section == SearchResults::Songs && path.row >= 1 && vcMode_ != VCModeAddSong &&
         vcMode_ != VCModeAlarmSong;
}

std::vector<ui::EditAction> SearchResultView::editActions(ui::IndexPath path) const {
  if (!isEditingCellAtIndexPath(path) || !results_.itemAt(path)) return {};
  // There is a single action, which is why commitEditAction can ignore the index it is given.
  return {{ui::Strings::ids("IDS_BTN_EDIT"), false}};
}

void SearchResultView::commitEditAction(ui::IndexPath path, int) {
  if (isEditingCellAtIndexPath(path)) commitEditingAtIndexPath(path);
}

// Uses the same test and action as the row's edit button, so a right-click offers the menu on
// exactly the same rows. False means that no menu was shown.
bool SearchResultView::showRowMenu(ui::IndexPath path, QPoint globalPos) {
  if (editActions(path).empty()) return false;
  // Has to stay alive across the commit, since the dialog that takes its place from it is opened
  // in there.
  DialogBaseView::PopupScope popup(globalPos);
  commitEditAction(path, 0);
  return true;
}

void SearchResultView::commitEditingAtIndexPath(ui::IndexPath path) {
  if (deviceType_ != 1) return;
  auto item = results_.itemAt(path);
  if (!item) return;
  QPointer<SearchResultView> self(this);
  EditSongDialogView::showWithSongName(
      QString::fromStdString(item->title().value_or("")), item->favorite() != 0,
      [self, item](DialogBaseView& dialog, int64_t index) {
        // The answer can come after the view has been destroyed, hence the guarded pointer. The
        // item is held by the callback itself, so new results arriving meanwhile do not change
        // which song is acted on.
        if (!self || index == dialog.cancelButtonIndex()) return;
        // The numbers are the dialog's button indexes, so a change in its button order has to be
        // followed here: 1 adds to a playlist, 2 asks about deleting, 3 flips the favourite, 4
        // puts the song into the play list.
        switch (index) {
          case 1:
            if (self->delegate()) self->delegate()->searchResultViewDidSelectAddPlaylistToMediaItem(*self, item);
            break;
          case 2:
            self->showDeleteSongDialogWithMediaItem(item);
            break;
          case 3:
            self->changeFavorite(item);
            break;
          case 4:
            shell::listPlayManager().insertSongAtTopIndex(item);
            break;
          default:
            break;
        }
      });
}

void SearchResultView::showDeleteSongDialogWithMediaItem(const std::shared_ptr<BaseMediaItem>& item) {
  QPointer<SearchResultView> self(this);
  OKCancelDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_DIALOG_DELETESONG"), QString(), ui::Strings::ids("IDS_BTN_DELETE"),
      ui::Strings::ids("IDS_BTN_CANCEL"), [self, item](DialogBaseView& dialog, int64_t index) {
        if (!self || index == dialog.cancelButtonIndex()) return;
        // The play list is looked through after the user has confirmed, not when the dialog opens,
        // so a song queued while the question was on screen is found too.
        const std::string url = item->assetURL().string();
        // A song in the play list stays: deleting it would pull the file from under the
        // player and leave its queue entries pointing at nothing.
        for (const auto& queued : shell::listPlayManager().playingMediaItems()) {
          if (queued && queued->assetURL() == item->assetURL()) {
            OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"), QString(),
                                              ui::Strings::ids("IDS_BTN_OK"), QString(), {});
            return;
          }
        }
        // Deleted on its own: the edit list's ticks are the user's and stay, but this song's.
        auto& editor = self->editor_ ? *self->editor_ : DocumentEditManager::sharedManager();
        // A result of 0 means success. Only then is the song's tick taken out of the edit list;
        // after a failure the tick stays with the file.
        const bool deleted = editor.deleteFromDocumentFilePaths({url}) == 0;
        if (deleted) editor.removeDeleteFile(url);
        // The search runs again after a failure as well, so the rows show what the library holds
        // now, whatever the outcome.
        self->results_.reloadDataSource();
        if (!deleted)
          OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"), QString(),
                                            ui::Strings::ids("IDS_BTN_OK"), QString(), {});
      });
}

void SearchResultView::changeFavorite(const std::shared_ptr<BaseMediaItem>& item) {
  auto& library = library_ ? *library_ : DocumentDataManager::sharedManager();
  // The second argument is the new state: a favourite of 0 passes true and marks the song, any
  // other value passes false and unmarks it.
  library.reloadWithDatas({item->assetURL().path()}, item->favorite() == 0);
  // The items in the results still carry the old mark, so they are fetched again; otherwise the
  // next change would start from the old value.
  results_.reloadDataSource();
}

void registerSearchResultView() {
  // The list screens get their overlay through this maker and see only the SearchOverlay
  // interface. Each call makes a new view, which a parent, if given, deletes with its other
  // children.
  shell::registerSearchOverlayMaker([](QWidget* parent) -> shell::SearchOverlay* { return new SearchResultView(parent); });
}

}  // namespace screens
