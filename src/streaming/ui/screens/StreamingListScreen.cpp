/*
 * Drives a streaming list from the first request to the last page. startPaging() opens the gate,
 * the pager of the table or grid calls requestFromPager(), and the subclass's requestNextPage()
 * sends a GET whose handler reports back through pageLoaded(); an error ends in pageFailed().
 * After each page and each layout the last row is checked again, so short pages keep loading until
 * the view is full. gridMode_ decides which pager and view take part, and holdAfterFailure_ stops
 * the automatic checks until the reader scrolls.
 */
#include "streaming/ui/screens/StreamingListScreen.h"

#include "library/model/BaseMediaQuery.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/TileGridViews.h"
#include "shell/FormFactor.h"
#include "streaming/ui/StreamingScreenEnvironment.h"
#include "streaming/ui/cells/StreamingCellRenderers.h"
#include "streaming/ui/cells/StreamingImageLoader.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/table/GridView.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"
#include "ui/stores/Strings.h"

namespace streamingui {

namespace {

constexpr int kFooterSpinnerHeight = 44;

// The tile's picture side in pixels for the grid's current tile size.
int tileSidePixels(const ui::GridView* grid) {
  const double ratio = grid->devicePixelRatioF();
  // Qt sizes are logical, pictures are in device pixels: an icon 60 wide at ratio 1.5 asks for 90.
  // The floor of 1 keeps the size valid for a tiny grid.
  return std::max(1, int(grid->iconSize().width() * ratio));
}

}  // namespace

StreamingListScreen::StreamingListScreen(QWidget* parent) : OvTableViewController(parent) {}

StreamingListScreen::~StreamingListScreen() = default;

void StreamingListScreen::viewDidLoad() {
  setHideSearchCell(true);
  images_ = &StreamingImageLoader::shared();
  ui::TableView* table = tableView();
  table->registerRenderer(QString::fromLatin1(kSongListCellKind), std::make_shared<streamingcell::SongListCellRenderer>(images_));
  table->registerRenderer(QString::fromLatin1(kSearchCellKind), std::make_shared<streamingcell::SearchCellRenderer>());
  table->registerRenderer(QString::fromLatin1(kAlbumCellKind), std::make_shared<streamingcell::AlbumCellRenderer>(images_));
  // The table is only repainted, while tiles hold their icons in the model and need them set
  // again. The call without records or placeholder selects that branch of updateTiles().
  connect(images_, &StreamingImageLoader::changed, this, [this] {
    tableView()->view()->viewport()->update();
    if (gridMode_) updateTiles({}, false, {});
  });

  tiles_ = new QStandardItemModel(this);
  grid_ = screens::makeTileGrid(this, tiles_, [](int) {});
  // The grid's pager asks only while the grid is the list shown (its empty model asks at once).
  grid_->pager().setRequestNextPage([this] {
    if (gridMode_ && !holdAfterFailure_)
      requestFromPager();
    else
      grid_->pager().pageFailed();
  });
  // Null stands for the grid, which goes into the column just before the table.
  insertAboveList(nullptr);
  errorLbl_ = screens::makeErrorLabel(this);

  tablePager_.setRequestNextPage([this] {
    if (!gridMode_ && !holdAfterFailure_)
      requestFromPager();
    else
      tablePager_.pageFailed();
  });
  QScrollBar* bar = table->view()->verticalScrollBar();
  // A moved scroll bar counts as the reader scrolling and lifts the hold left by a failed page. A
  // changed range is only layout, so below it calls the variant that keeps the hold.
  connect(bar, &QScrollBar::valueChanged, this, [this] { checkLastVisible(); });
  connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkLastVisible(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] { checkLastVisibleAfterLayout(); });
  // A reload lays the rows out later: the check follows it.
  connect(table->model(), &QAbstractItemModel::modelReset, this,
          [this] { QTimer::singleShot(0, this, [this] { checkLastVisibleAfterLayout(); }); });

  spinner_ = new QWidget(this);
  spinner_->setObjectName(QStringLiteral("oFooterSpinner"));
  spinner_->setFixedHeight(kFooterSpinnerHeight);
  auto* spinnerLayout = new QVBoxLayout(spinner_);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  spinnerLayout->addWidget(new ui::BusyIndicator(spinner_), 0, Qt::AlignCenter);
  spinner_->hide();
  if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(column->indexOf(table) + 1, spinner_);

  OvTableViewController::viewDidLoad();
  setTableShown(false);
}

// A widget goes to index 0, so of two inserted widgets the later one stands on top.
void StreamingListScreen::insertAboveList(QWidget* widget) {
  auto* column = qobject_cast<QVBoxLayout*>(layout());
  if (!column) return;
  if (!widget) {
    // The grid takes the table's place in the column.
    column->insertWidget(column->indexOf(tableView()), grid_, 1);
    return;
  }
  column->insertWidget(0, widget);
}

void StreamingListScreen::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeOverlays();
}

void StreamingListScreen::placeOverlays() {
  // Resize events can arrive before viewDidLoad() has made the label.
  if (!errorLbl_) return;
  QRect area = gridMode_ ? grid_->geometry() : tableView()->geometry();
  // A hidden or not yet laid out list has no height, so the label takes the whole screen below the
  // first widget. QRect::bottom() is the last row inside: a bar from 0 with height 40 ends at 39,
  // and the area starts at 40.
  if (area.height() <= 0) {
    area = rect();
    if (auto* column = layout(); column && column->count() > 0 && column->itemAt(0)->widget() &&
                                 column->itemAt(0)->widget() != tableView() && column->itemAt(0)->widget() != grid_)
      area.setTop(column->itemAt(0)->widget()->geometry().bottom() + 1);
  }
  errorLbl_->setGeometry(area.adjusted(16, 0, -16, 0));
  errorLbl_->raise();
}

void StreamingListScreen::useGrid() {
  gridMode_ = true;
  // The hidden table gives its room to the grid.
  QSizePolicy policy = tableView()->sizePolicy();
  policy.setRetainSizeWhenHidden(false);
  tableView()->setSizePolicy(policy);
  tableView()->hide();
  grid_->show();
}

void StreamingListScreen::setTableShown(bool shown) {
  tableShown_ = shown;
  // In grid mode the table stays hidden, but tableShown_ is still kept, as isEmptyDataSource()
  // reads it.
  if (!gridMode_) tableView()->setVisible(shown);
  reloadData();
  // The layout moves the views only after this call returns, so the label is placed on the next
  // turn of the event loop.
  QTimer::singleShot(0, this, [this] { placeOverlays(); });
}

void StreamingListScreen::showErrorText(const QString& text) {
  errorLbl_->setText(text);
  errorLbl_->show();
  placeOverlays();
}

void StreamingListScreen::showErrorIds(const char* key) { showErrorText(ui::Strings::ids(key)); }

void StreamingListScreen::hideError() { errorLbl_->hide(); }

// Adds only what lies past the tiles already there: with 20 tiles and 30 records, records 20 to 29
// are appended and the first 20 are not compared. Fewer records than tiles clear the model and
// build it anew. A different list of equal or greater length must therefore find the model emptied
// first; empty records with a placeholder do that, while empty records without one only refresh
// icons.
void StreamingListScreen::updateTiles(const std::vector<SpotifyPlayListModel>& records, bool withArtist,
                                      const QString& placeholder) {
  // Called with no records when pictures arrived: the shown tiles take theirs.
  const int side = tileSidePixels(grid_);
  if (!records.empty() || placeholder.size()) {
    if (size_t(tiles_->rowCount()) > records.size()) tiles_->clear();
    for (size_t i = size_t(tiles_->rowCount()); i < records.size(); ++i) {
      SpotifyPlayListCustomCell cell;
      cell.spotifyPlayListCellLabel = QString::fromStdString(records[i].playListName);
      if (withArtist) cell.spotifyArtistNameLabel = QString::fromStdString(records[i].playListArtistName);
      cell.spotifyPlayListImage = QString::fromStdString(records[i].playListImage);
      cell.placeholder = placeholder;
      auto* item = new QStandardItem;
      streamingcell::fillTile(*item, cell, images_, side);
      // The address stays with the item, so a later refresh can ask the loader without the
      // records.
      item->setData(cell.spotifyPlayListImage, Qt::UserRole + 1);
      item->setData(cell.placeholder, Qt::UserRole + 2);
      tiles_->appendRow(item);
    }
    return;
  }
  for (int row = 0; row < tiles_->rowCount(); ++row) {
    QStandardItem* item = tiles_->item(row);
    const QString address = item->data(Qt::UserRole + 1).toString();
    if (address.isEmpty()) continue;
    QPixmap pixmap = images_->pixmap(address, side);
    // A null pixmap means loading or no picture, and the tile keeps the icon it has.
    if (!pixmap.isNull()) item->setIcon(QIcon(pixmap));
  }
}

void StreamingListScreen::setFooterSpinnerShown(bool shown) {
  // The flag records the request even in grid mode, where the widget itself stays hidden, so
  // isFooterSpinnerShown() can be true with nothing on screen.
  footerSpinner_ = shown;
  if (spinner_) spinner_->setVisible(shown && !gridMode_);
}

// The two GET methods do not call this; a request method calls it first and returns on false.
bool StreamingListScreen::checkNetwork() {
  if (streamingScreenEnvironment().networkReachable()) return true;
  showErrorIds("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  return false;
}

// Counts the request until its answer comes, which isRequestInFlight() reports. Any error goes to
// pageFailed(), also for a request that was not a page, so it sets the hold and hides the spinner
// too.
void StreamingListScreen::spotifyGet(const std::string& url, Handler handler) {
  ++inFlight_;
  streamingScreenEnvironment().spotifyGet(
      url, [alive = std::weak_ptr<int>(alive_), this, handler = std::move(handler)](
               const platform::Value& reply, const std::optional<platform::Error>& error) {
        // The answer may come after the screen is destroyed. This test has to stay ahead of every
        // use of `this`, including the counter.
        if (alive.expired()) return;
        --inFlight_;
        if (error) {
          showErrorText(QString::fromStdString(error->description));
          pageFailed();
          return;
        }
        // The counter is already lowered here, so a handler that sends another request leaves it
        // at 1, not 2.
        handler(reply);
      });
}

// Keeps the same counting, lifetime and error rules as spotifyGet(); accept50001 is passed on to
// the environment unread.
void StreamingListScreen::appleMusicGet(const std::string& url, Handler handler, bool accept50001) {
  ++inFlight_;
  streamingScreenEnvironment().appleMusicGet(
      url, accept50001,
      [alive = std::weak_ptr<int>(alive_), this, handler = std::move(handler)](
          const platform::Value& reply, const std::optional<platform::Error>& error) {
        if (alive.expired()) return;
        --inFlight_;
        if (error) {
          showErrorText(QString::fromStdString(error->description));
          pageFailed();
          return;
        }
        handler(reply);
      });
}

std::string StreamingListScreen::countryCode() const { return streamingScreenEnvironment().countryCode(); }

std::string StreamingListScreen::storefront() const { return streamingScreenEnvironment().storefront(); }

void StreamingListScreen::requestFromPager() {
  // An early ask is answered as failed, not as finished, so that startPaging() can still get its
  // first page. Both pagers are told, since the asking one is not known here.
  if (!pagingStarted_) {
    tablePager_.pageFailed();
    grid_->pager().pageFailed();
    return;
  }
  if (!hasMorePages()) {
    tablePager_.pageLoaded(1, false);
    grid_->pager().pageLoaded(1, false);
    return;
  }
  requestNextPage();
}

void StreamingListScreen::startPaging() {
  // Set before the pager is poked, because its callback leads to requestFromPager(), which turns
  // the ask down while this is false.
  pagingStarted_ = true;
  if (gridMode_)
    grid_->pager().willDisplay(0, 0);
  else
    tablePager_.willDisplay(0, 0);
}

// Subclasses call this after storing the new items, since hasMorePages() is read at once and the
// rows are checked soon after. A page that added nothing is reported as 1, so the pager never gets
// an empty page and `more` tells whether to go on.
void StreamingListScreen::pageLoaded(int added) {
  const bool more = hasMorePages();
  if (gridMode_)
    grid_->pager().pageLoaded(std::max(added, 1), more);
  else
    tablePager_.pageLoaded(std::max(added, 1), more);
  if (!more) setFooterSpinnerShown(false);
  holdAfterFailure_ = false;
  // The last row may already show: the next page is asked for once the rows are laid out.
  QTimer::singleShot(0, this, [this] { checkLastVisibleAfterLayout(); });
}

void StreamingListScreen::pageFailed() {
  // Set first, so that an ask set off by the lines below or by the next layout pass is turned
  // down.
  holdAfterFailure_ = true;
  tablePager_.pageFailed();
  // The grid exists only from viewDidLoad() on, while the table's pager is a plain member.
  if (grid_) grid_->pager().pageFailed();
  setFooterSpinnerShown(false);
}

void StreamingListScreen::checkLastVisible() {
  holdAfterFailure_ = false;
  checkLastVisibleAfterLayout();
}

void StreamingListScreen::checkLastVisibleAfterLayout() {
  // A screen out of sight asks for nothing, so pages do not load behind another screen.
  if (!isViewLoaded() || !isVisible()) return;
  const int count = pagedItemCount();
  if (count == 0) return;
  if (gridMode_) {
    grid_->checkLastVisible();
    return;
  }
  if (!tableShown_) return;
  // The last row counts once it is laid out inside the viewport.
  ui::SectionListView* view = tableView()->view();
  // Only the last section counts, and if it is empty nothing is asked for.
  const int rows = numberOfRows(numberOfSections() - 1);
  if (rows <= 0) return;
  const QModelIndex last = tableView()->model()->indexFor({numberOfSections() - 1, rows - 1});
  const QRect box = view->visualRect(last);
  // One visible pixel of the last row is enough. The pager counts items rather than rows: with 20
  // items it is told that number 19 of 20 shows, whatever header rows the table adds.
  if (box.isValid() && box.intersects(view->viewport()->rect())) tablePager_.willDisplay(count - 1, count);
}

bool StreamingListScreen::isCurrentTrack(const SpotifySongListModel& track) {
  auto current = shell::listPlayingItem();
  if (!current) return false;
  const platform::Url address = track.assetURL();
  // Both addresses must be valid, or two tracks without one would match as equal. The same song
  // listed twice is marked in both rows.
  return address.isValid() && current->assetURL().isValid() && current->assetURL().string() == address.string();
}

// Missing names become empty text, so a track without an album reads "Artist / ". The format and
// sampling texts are fixed and not read from the track.
SpotifySongListCell StreamingListScreen::songRow(const SpotifySongListModel& track, bool playing) {
  SpotifySongListCell cell;
  cell.trackLabel = QString::fromStdString(track.spotifySongName.value_or(""));
  cell.artistLabel = ui::Strings::format(QStringLiteral("%@ / %@"),
                                         {QString::fromStdString(track.spotifyArtistName.value_or("")),
                                          QString::fromStdString(track.spotifyAlbumName.value_or(""))});
  cell.durationLabel = streamingcell::songDurationText(track);
  cell.imageUrl = QString::fromStdString(track.spotifySongImage.value_or(""));
  cell.formatLabel = QStringLiteral("AAC");
  cell.samplingLabel = QStringLiteral("16bit/44.1kHz");
  cell.setSpotifyMusicPlaying(playing);
  return cell;
}

void StreamingListScreen::playTracks(const std::vector<Track>& tracks, const Track& start) {
  ItemList items(tracks.begin(), tracks.end());
  playMusicWithMediaItems(items, start, shell::listPlayManager().prefPlayMode());
  // On a pad the rows are read again at once, which renews their playing marks.
  if (shell::isPad()) reloadData();
}

void StreamingListScreen::pushStreaming(int64_t viewType, const QString& title, int64_t source) {
  pushListContainerVCWithFilter(nullptr, title, viewType, source, nullptr, false, shell::isPad());
}

// Meant to be called once per screen: a second call would add a second pair of observers and
// reload twice.
void StreamingListScreen::observePlayback() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {MusicPlayManagerWillChangeMusicNotification, MusicPlayManagerDidFinishPlayingNotification})
    playbackObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { reloadData(); }));
}

// The value lives in the application-wide defaults, one per key. It must be written before the
// screen that reads it is pushed, and the next write under the key replaces it.
void setHandOver(const char* key, const std::string& value) { platform::UserDefaults::standard().setString(value, key); }

std::string handOver(const char* key) { return platform::UserDefaults::standard().stringForKey(key); }

void removeHandOver(const char* key) { platform::UserDefaults::standard().removeObject(key); }

std::string storedSearchText() {
  auto& defaults = platform::UserDefaults::standard();
  // A missing key counts as tab 0, the home tab. The search screen picks its key by the same test
  // when it stores the text, so the two must change together.
  const bool home = defaults.integerForKey("SelectedTabType", 0) == 0;
  return defaults.stringForKey(home ? "searchTextHome" : "searchTextStreaming");
}

std::unique_ptr<BaseMediaQuery> StreamingListScreen::createMediaQuery() { return nullptr; }

}  // namespace streamingui
