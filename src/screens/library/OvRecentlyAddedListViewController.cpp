#include "screens/library/OvRecentlyAddedListViewController.h"

#include <QColor>
#include <QLabel>
#include <QResizeEvent>
#include <QStandardItemModel>

#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/UserDefaults.h"
#include "screens/library/TileGridViews.h"
#include "shell/FormFactor.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableView.h"

namespace screens {

namespace {

bool spotifySignedIn() {
  auto manager = OvSpotifyRemoteManager::sharedManager();
  return manager && manager->isLoggedIn();
}

// Pages only while signed in: the grid asks for a first page whenever it lays out empty.
class SignedInReleases final : public NewReleaseTileSource {
 public:
  explicit SignedInReleases(std::shared_ptr<NewReleaseTileSource> source) : source_(std::move(source)) {}
  bool isAvailable() const override { return spotifySignedIn() && source_->isAvailable(); }
  void requestNewReleasePage(uint64_t offset, std::function<void(NewReleaseTilePage)> done) override {
    if (!spotifySignedIn()) return answerFailedPage<SpotifyPlayListModel>(std::move(done));
    source_->requestNewReleasePage(offset, std::move(done));
  }

 private:
  std::shared_ptr<NewReleaseTileSource> source_;
};

}  // namespace

OvRecentlyAddedListViewController::OvRecentlyAddedListViewController(QWidget* parent)
    : OvMusicListViewController(parent) {}

OvRecentlyAddedListViewController::~OvRecentlyAddedListViewController() {
  recentObservers_.clear();
  // The paging hands its pager back before the grid that owns it goes.
  paging_.reset();
}

std::function<void(BaseMediaQuery&)> OvRecentlyAddedListViewController::backgroundQueryLoad() {
  if (showsErrorLabel(deviceType()) || showsGrid(deviceType())) return {};
  auto copy = filter() ? BaseMediaQueryFilter::filterWithFilter(*filter()) : BaseMediaQueryFilter::filter();
  return [copy](BaseMediaQuery& query) { query.loadRecentAddedWithFilter(*copy); };
}

void OvRecentlyAddedListViewController::updateDataSource() {
  if (!query() || showsErrorLabel(deviceType()) || showsGrid(deviceType())) return;
  query()->loadRecentAddedWithFilter(filter() ? *filter() : BaseMediaQueryFilter());
}

void OvRecentlyAddedListViewController::viewDidLoad() {
  tiles_ = new QStandardItemModel(this);
  grid_ = makeTileGrid(this, tiles_, [this](int row) { didSelectTile(row); });
  errorLbl_ = makeErrorLabel(this);
  errorLbl_->setAutoFillBackground(true);
  setHideSearchCell(true);
  OvMusicListViewController::viewDidLoad();
  auto& center = platform::NotificationCenter::defaultCenter();
  // After the song list's own observer, which reads the new source's list.
  recentObservers_.push_back(
      center.addObserver(upperTabChanged, nullptr, [this](const platform::Notification&) { showForSource(); }));
  recentObservers_.push_back(center.addObserver("sessionUpdatedForSpotify", nullptr, [this](const platform::Notification&) {
    sessionUpdatedNotificationAlbumList();
  }));
  makePaging();
  if (showsGrid(deviceType())) paging_->start();
}

void OvRecentlyAddedListViewController::makePaging() {
  // Each screen pages on its own: a second screen never moves this one's offset.
  paging_ = std::make_unique<NewReleaseTilePaging>(std::make_shared<SignedInReleases>(newReleaseTileSource(5)),
                                                   grid_->pager());
  paging_->setChanged([this] { tilesChanged(); });
  tilesChanged();
}

void OvRecentlyAddedListViewController::willAppear(bool animated) {
  OvMusicListViewController::willAppear(animated);
  showForSource();
}

void OvRecentlyAddedListViewController::showForSource() {
  if (!errorLbl_) return;
  const int64_t source = deviceType();
  if (showsGrid(source)) {
    tableView()->hide();
    emptyLabel()->hide();
    grid_->show();
    tilesChanged();
  } else {
    grid_->hide();
    errorLbl_->setText(ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
    errorLbl_->setVisible(showsErrorLabel(source));
    if (showsErrorLabel(source)) tableView()->hide();
  }
  placeOverlays();
}

void OvRecentlyAddedListViewController::tilesChanged() {
  if (!paging_ || !grid_) return;
  const auto& tiles = paging_->tiles();
  // Tiles only grow between resets: the new ones are appended, so the grid keeps its place.
  // Removed, not reset: a reset model would have the grid ask for a first page at once.
  if (size_t(tiles_->rowCount()) > tiles.size()) tiles_->removeRows(0, tiles_->rowCount());
  for (size_t i = size_t(tiles_->rowCount()); i < tiles.size(); ++i) {
    auto* item = new QStandardItem(QString::fromStdString(tiles[i].playListName + "\n" + tiles[i].playListArtistName));
    item->setEditable(false);
    setTilePicture(*item, tiles[i].playListImage);
    styleStreamingTile(*item);
    tiles_->appendRow(item);
  }
  if (!showsGrid(deviceType())) return;
  // What the service answered, or that it answered nothing; before any answer, and signed out
  // of the service, the label has no words.
  QString text = paging_->errorText();
  if (text.isEmpty() && paging_->answered()) text = ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY");
  errorLbl_->setText(text);
  errorLbl_->setVisible(!grid_->isHidden() && tiles.empty());
}

void OvRecentlyAddedListViewController::sessionUpdatedNotificationAlbumList() {
  if (!paging_) return;
  // The old session's tiles go; no page is asked for until the grid shows its end again.
  paging_->reset();
  errorLbl_->hide();
  if (showsGrid(deviceType()) && paging_->isAvailable()) {
    tableView()->hide();
    emptyLabel()->hide();
  }
}

void OvRecentlyAddedListViewController::didSelectTile(int index) {
  if (!paging_ || index < 0 || size_t(index) >= paging_->tiles().size()) return;
  const SpotifyPlayListModel& tile = paging_->tiles()[size_t(index)];
  platform::UserDefaults::standard().setString(tile.playListID, "spotifyAlbumID");
  pushListContainerVCWithFilter(nullptr, QString::fromStdString(tile.playListName), ViewTypeSpotifyAlbumListDetailView,
                                5, nullptr, false, vcMode() == VCModeNormal);
}

void OvRecentlyAddedListViewController::resizeEvent(QResizeEvent* event) {
  OvMusicListViewController::resizeEvent(event);
  placeOverlays();
}

void OvRecentlyAddedListViewController::placeOverlays() {
  if (!grid_) return;
  QRect area = rect();
  if (isBottomViewShown()) area.setBottom(area.bottom() - kBottomViewHeight);
  grid_->setGeometry(area);
  errorLbl_->setGeometry(area);
  errorLbl_->raise();
}

}  // namespace screens
