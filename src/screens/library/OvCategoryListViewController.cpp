/*
 * Lists the groups of one category, such as genres, composers or compilations, in the base's
 * table; the kind given to the constructor decides the cell, the row's text, the filter of the
 * next screen and its shuffle row. Rows come from loadCategory, run in place or inside a function
 * handed out for a background load. Composer and compilation rows may lack counts, which are then
 * worked out by separate queries and cached by id until resetCounts drops them, as both load paths
 * do. A change of source arrives as a notification, after which showContentOrNote settles between
 * the rows and a note for streaming sources.
 */
#include "screens/library/OvCategoryListViewController.h"

#include <QLabel>
#include <QResizeEvent>
#include <cmath>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "screens/library/FilterCopy.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/library/TitleInfoCell.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/FrameScope.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace screens {

namespace {

// The name identifierForCellAtIndexPath returns has to be one that viewDidLoad registered; both
// choose by albumRows.
constexpr const char* kTitleInfoCell = "TitleInfoCell";
constexpr const char* kAlbumCell = "AlbumCell";

}  // namespace

OvCategoryListViewController::OvCategoryListViewController(CategoryKind kind, QWidget* parent)
    : OvTableViewController(parent), kind_(kind) {}

OvCategoryListViewController::~OvCategoryListViewController() = default;

// Only stores the source. ListReloaded and accessoryDidChangeConnect, which need a load, call
// OvTableViewController's setter by name.
void OvCategoryListViewController::setDeviceType(int64_t deviceType) { ContentScreen::setDeviceType(deviceType); }

std::unique_ptr<BaseMediaQuery> OvCategoryListViewController::createMediaQuery() {
  return shell::mediaQueryForDeviceType(deviceType());
}

QString OvCategoryListViewController::identifierForCellAtIndexPath(ui::IndexPath) const {
  return QString::fromLatin1(categoryMember(kind_).albumRows ? kAlbumCell : kTitleInfoCell);
}

// Goes by the same albumRows test as the identifier, so that the height fits the renderer that
// draws the row.
double OvCategoryListViewController::heightForRowAtIndexPath(ui::IndexPath) const {
  return categoryMember(kind_).albumRows ? mediacell::AlbumCellRenderer::kHeight : TitleInfoCellRenderer::kHeight;
}

void OvCategoryListViewController::viewDidLoad() {
  if (categoryMember(kind_).albumRows) {
    loader_ = new mediacell::MediaCellLoader(nullptr, this);
    tableView()->registerRenderer(QString::fromLatin1(kAlbumCell),
                                  std::make_shared<mediacell::AlbumCellRenderer>(loader_));
    // A change in the loader repaints the viewport and reloads no rows.
    connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
    loader_->watchViewport(tableView()->view()->viewport());
  } else {
    tableView()->registerRenderer(QString::fromLatin1(kTitleInfoCell), std::make_shared<TitleInfoCellRenderer>());
  }
  // No sender is named, so tab changes meant for other frames arrive too; ListReloaded sorts them
  // out.
  sourceObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      upperTabChanged, nullptr, [this](const platform::Notification& n) { ListReloaded(n); });
  errorLbl_ = new WrappingLabel(this);
  errorLbl_->setObjectName(QStringLiteral("oErrorLabel"));
  errorLbl_->setAlignment(Qt::AlignCenter);
  errorLbl_->setWordWrap(true);
  errorLbl_->hide();
  OvTableViewController::viewDidLoad();
  // Makes the counting queries for the source in force once the base has finished its own set-up.
  resetCounts();
}

void OvCategoryListViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  // A resize may come before viewDidLoad has made the label.
  if (!errorLbl_) return;
  QRect area = rect();
  if (isBottomViewShown()) area.setBottom(area.bottom() - kBottomViewHeight);
  errorLbl_->setGeometry(area.adjusted(16, 0, -16, 0));
}

// Decided anew at each appearance, since setDeviceType only stores and the source may have changed
// in the meantime.
void OvCategoryListViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  showContentOrNote();
}

// Sources 5 and 6 get the note in place of the table, any other source a reload of the rows. The
// table is not shown again here; ListReloaded does that before it calls.
void OvCategoryListViewController::showContentOrNote() {
  if (!errorLbl_) return;
  // The base shows its own empty label over a library source without groups; only the
  // streaming services, where it never shows, need this note.
  const bool streaming = deviceType() == 5 || deviceType() == 6;
  errorLbl_->setText(ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  errorLbl_->setVisible(streaming);
  if (streaming) {
    tableView()->hide();
    errorLbl_->raise();
  } else {
    reloadData();
  }
}

// A counting query belongs to the source it was made for, so the queries go together with the
// cached counts. Only what the kind needs is made again: both for composers, the song query for
// compilations, neither for the other kinds.
void OvCategoryListViewController::resetCounts() {
  albumCountQuery_.reset();
  songCountQuery_.reset();
  composerCounts_.clear();
  compilationCounts_.clear();
  if (kind_ == CategoryKind::Composer) albumCountQuery_ = createMediaQuery();
  if (kind_ == CategoryKind::Composer || kind_ == CategoryKind::Compilation) songCountQuery_ = createMediaQuery();
}

// Loads in place on the screen's query. The counts are reset whether or not a load took place, as
// they belong to the rows before.
void OvCategoryListViewController::updateDataSource() {
  // A source without groups keeps the query it was given, which holds nothing.
  if (query() && hasContent()) loadCategory(kind_, *query(), filter() ? *filter() : BaseMediaQueryFilter());
  resetCounts();
}

// The function captures the kind, the content flag and the filter's copy by value and not the
// screen, so it needs nothing of the screen when it runs. The counts are reset here, at the time
// of asking, and not inside the function.
std::function<void(BaseMediaQuery&)> OvCategoryListViewController::backgroundQueryLoad() {
  resetCounts();
  auto groups = copyOf(filter());
  const CategoryKind kind = kind_;
  const bool content = hasContent();
  return [kind, content, groups](BaseMediaQuery& query) {
    if (content) loadCategory(kind, query, *groups);
  };
}

// Counts only what the row lacks: with 3 albums and 0 songs stored, the song query alone runs and
// the 3 is kept. A query that cannot be made or fails to load gives 0.
std::pair<uint64_t, uint64_t> OvCategoryListViewController::composerAlbumAndSongCount(const Item& composer) {
  if (!composer) return {0, 0};
  int64_t albums = composer->albumCount();
  int64_t songs = composer->songCount();
  if (albums >= 1 && songs >= 1) return {uint64_t(albums), uint64_t(songs)};
  // A composer without an id is counted and cached under 0.
  const int64_t id = composer->composerID().value_or(0);
  if (auto known = composerCounts_.find(id); known != composerCounts_.end()) return known->second;
  auto counted = copyOf(filter());
  counted->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeComposerID, platform::Value(id)));
  if (albums < 1) {
    if (!albumCountQuery_) albumCountQuery_ = createMediaQuery();
    // One filter serves both queries and only its grouping differs, so each grouping has to be set
    // just before its own load.
    counted->setGroupingType(QueryItemTypeGroupingAlbum);
    albums = albumCountQuery_ && albumCountQuery_->loadAlbumsWithFilter(*counted)
                 ? int64_t(albumCountQuery_->mediaItemCount())
                 : 0;
  }
  if (songs < 1) {
    if (!songCountQuery_) songCountQuery_ = createMediaQuery();
    counted->setGroupingType(QueryItemTypeGroupingTitle);
    songs = songCountQuery_ && songCountQuery_->loadSongsWithFilter(*counted) ? int64_t(songCountQuery_->mediaItemCount())
                                                                               : 0;
  }
  const std::pair<uint64_t, uint64_t> result{uint64_t(std::max<int64_t>(albums, 0)),
                                             uint64_t(std::max<int64_t>(songs, 0))};
  // Zeros are kept as well, so a composer with nothing to count is not queried again until the
  // next reset.
  composerCounts_[id] = result;
  return result;
}

// Works like the composer counts, but a single song load gives both the number and the playing
// time. A stored value stays if only the other is missing: 12 songs with a total of 0 keep the 12
// and get a summed time.
std::pair<uint64_t, double> OvCategoryListViewController::compilationSongCountAndTotal(const Item& album) {
  if (!album) return {0, 0};
  int64_t songs = album->songCount();
  double total = album->totalPlaybackDuration();
  if (songs >= 1 && total > 0) return {uint64_t(songs), total};
  const int64_t id = album->albumID().value_or(0);
  if (auto known = compilationCounts_.find(id); known != compilationCounts_.end()) return known->second;
  auto counted = copyOf(filter());
  counted->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, platform::Value(id)));
  // Besides the album's id the songs must carry the compilation mark to be counted.
  counted->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeCompilation, true));
  counted->setGroupingType(QueryItemTypeGroupingTitle);
  if (!songCountQuery_) songCountQuery_ = createMediaQuery();
  if (songCountQuery_ && songCountQuery_->loadSongsWithFilter(*counted)) {
    const auto found = songCountQuery_->allMediaItems();
    if (songs < 1) songs = int64_t(found.size());
    if (total <= 0) {
      // Each song's length raised to a whole second (in single precision), as album rows count.
      total = 0;
      // Raised one by one before adding: lengths of 200.2 and 180 give 201 + 180 = 381, not the
      // 380.2 of the plain sum.
      for (const auto& song : found)
        if (song) total += double(std::ceil(float(song->playbackDuration())));
    }
  }
  const std::pair<uint64_t, double> result{uint64_t(std::max<int64_t>(songs, 0)), std::max(total, 0.0)};
  compilationCounts_[id] = result;
  return result;
}

// Compilations fill an album cell and leave early; the other kinds fill a title cell. Its count
// comes from the item for genres, from the caller's innerItemCount for formats and sampling rates,
// and from the cached counting for composers.
void OvCategoryListViewController::updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem,
                                              uint64_t innerItemCount) {
  if (!mediaItem) return;
  if (kind_ == CategoryKind::Compilation) {
    mediacell::AlbumCellData data;
    data.item = mediaItem;
    std::tie(data.songCount, data.totalPlaybackDuration) = compilationSongCountAndTotal(mediaItem);
    // The name is compared with the localised text for an unknown artist, so it has to be that
    // text in the language in use for the artist to be hidden.
    data.artistHidden = QString::fromStdString(mediaItem->albumArtist().value_or("")) ==
                        ui::Strings::ids("IDS_UNKNOWN_ALBUMARTIST");
    data.indexTitlesHidden = false;
    cell = QVariant::fromValue(data);
    return;
  }
  TitleInfoCellData data;
  data.item = mediaItem;
  data.title = categoryRowTitle(kind_, *mediaItem);
  data.iconName = categoryRowIcon(kind_, *mediaItem);
  switch (kind_) {
    case CategoryKind::Genre: data.info = songUnitText(mediaItem->subItemCount()); break;
    case CategoryKind::Format:
    case CategoryKind::SamplingRate:
      // The sampling-rate rows too take the localised count: a count with the Japanese unit
      // written in would read wrong in every other language.
      data.info = songUnitText(innerItemCount);
      data.indexTitlesHidden = true;
      break;
    case CategoryKind::Composer: {
      const auto [albums, songs] = composerAlbumAndSongCount(mediaItem);
      data.info = albumSongText(albums, songs);
      break;
    }
    // Already returned above; the case stands so that the switch names this kind too.
    case CategoryKind::Compilation: break;
  }
  cell = QVariant::fromValue(data);
}

// Title, filter and shuffle row are worked out as in nextListContainerVCWithViewType; a change to
// one belongs in the other, or the two ways into a group will differ.
void OvCategoryListViewController::didSelectRowAtIndexPath(ui::IndexPath, const Item& mediaItem) {
  if (!mediaItem) return;
  pushListContainerVCWithFilter(categoryFilter(kind_, filter().get(), *mediaItem),
                                categoryNextTitle(kind_, *mediaItem), mediaItem,
                                categoryShowsShuffleRow(kind_, vcMode()));
}

shell::ListContainerViewController* OvCategoryListViewController::nextListContainerVCWithViewType(int64_t viewType,
                                                                                                 Item mediaItem) {
  auto* container = OvTableViewController::nextListContainerVCWithViewType(viewType, mediaItem);
  // The title and the filter are built from the item itself, so without one the container goes
  // back as the base made it.
  if (!mediaItem) return container;
  container->setHeaderTitle(categoryNextTitle(kind_, *mediaItem));
  container->setFilter(categoryFilter(kind_, filter().get(), *mediaItem));
  container->setShowSuffleCell(categoryShowsShuffleRow(kind_, vcMode()));
  return container;
}

// Of the kinds only the sampling rates are loaded again when an accessory comes or goes; the
// source handed to the setter is the one already in force.
void OvCategoryListViewController::accessoryDidChangeConnect() {
  if (kind_ != CategoryKind::SamplingRate) return;
  // The base's setter makes the query anew and loads it.
  OvTableViewController::setDeviceType(deviceType());
}

// Ignores notifications that do not concern this screen or carry no source. showContentOrNote
// comes last because it reads the source the setter has just stored, and for a streaming source it
// hides the table again.
void OvCategoryListViewController::ListReloaded(const platform::Notification& notification) {
  if (!shell::framescope::concerns(*this, notification.object)) return;
  auto value = notification.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
  if (value == notification.userInfo.end()) return;
  const int64_t source = value->second.toInt(0);
  // Every member loads the new source's groups at once: the rows of the previous source must
  // not stay on show under the new one.
  tableView()->show();
  OvTableViewController::setDeviceType(source);
  showContentOrNote();
}

}  // namespace screens
