/*
 * Fills the Apple Music For You page through three chained requests: the storefront for its
 * languages, then the recently played items, then the recommendations, each callback starting the
 * next. Results gather in categories_, which keeps the order, and entries_, which holds the tiles
 * by title; rebuildSections() turns them into a header and a ForYouTileRow per section. start()
 * raises generation_ and begins again, so answers to an earlier round are dropped. Row positions
 * live in SharedManager and outlast the screen. A clicked tile leaves its id in the user defaults
 * and pushes a detail list.
 */
#include "streaming/ui/OvAppleMusicForYouViewController.h"

#include "library/loading/SharedManager.h"
#include "library/model/BaseMediaQuery.h"

#include <algorithm>
#include <cstdio>

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "screens/library/StreamingPageSources.h"
#include "screens/library/TileGridViews.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/web/ForYouSections.h"
#include "streaming/services/web/StreamingPaths.h"
#include "streaming/services/web/StreamingReply.h"
#include "streaming/ui/ForYouTileRow.h"
#include "streaming/ui/cells/StreamingCellRenderers.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace streamingui {
namespace {

using StreamingReply::member;

constexpr int kSectionHeaderHeight = 30;

// Recently played and the recommendations show the service's own title for "50001" as well as
// for "40403"; the client classifies with "40403" alone and hands the reply over with its error.
QString shownError(const platform::Value& reply, const platform::Error& error) {
  // The reply is classified a second time with "50001" accepted; when it stands for no error
  // itself, the client's description is used.
  if (auto own = StreamingReply::appleMusicError(reply, true)) return QString::fromStdString(own->description);
  return QString::fromStdString(error.description);
}

// Divides the width by the number of tiles wanted across it and takes off 8, but never goes below
// 80. A phone upright at 390 gives 390 / 2.3 = 169, less 8 = 161; a pad in landscape at 320 would
// give 53 and gets 80.
int forYouTileSide(int width, const QWidget& screen) {
  const QWidget* frame = screen.window();
  const double divisor = forYouTileDivisor(shell::isPad(), frame->width() > frame->height());
  return std::max(80, int(width / divisor) - 8);
}

// The 44 matches the label space setTileSide() adds to each cell: a side of 200 on an upright
// phone needs a row of 244, not 210.
void sizeTiles(ForYouTileRow& view, int side, const QWidget& screen) {
  const QWidget* frame = screen.window();
  // A desktop window can be wider than the layout's own screens: the row grows where a tile
  // and its label would otherwise be cut.
  const int rowHeight = std::max(forYouRowHeight(shell::isPad(), frame->width() > frame->height()), side + 44);
  view.setTileSide(side, rowHeight);
}

}  // namespace

OvAppleMusicForYouViewController::OvAppleMusicForYouViewController(QWidget* parent) : OvTableViewController(parent) {
  setHideSearchCell(true);
}

// The observers capture this, so they go first. The counter is raised too because a QPointer still
// points here until the base destructors run, and an answer arriving by then must be ignored.
OvAppleMusicForYouViewController::~OvAppleMusicForYouViewController() {
  forYouObservers_.clear();
  ++*generation_;
}

// Reads back what setContentOffset() wrote: "{120, 0}" gives 120. A missing entry, a value that is
// no string or text of another shape gives 0, the row's start.
int OvAppleMusicForYouViewController::contentOffset(int section) {
  const platform::Dictionary& offsets = SharedManager::sharedInstance().contentOffsetDict();
  const auto kept = offsets.find(std::to_string(section));
  if (kept == offsets.end() || !kept->second.isString()) return 0;
  int x = 0, y = 0;
  if (std::sscanf(kept->second.stringValue().c_str(), "{%d, %d}", &x, &y) != 2) return 0;
  return x;
}

// The key is the section's index, not its title, so a position belongs to a place on the page.
void OvAppleMusicForYouViewController::setContentOffset(int section, int position) {
  // A point as text, "{x, y}" (formatted, not joined: GCC's Release build took the joined strings
  // for an overlapping copy).
  char point[32];
  std::snprintf(point, sizeof point, "{%d, 0}", position);
  SharedManager::sharedInstance().contentOffsetDict()[std::to_string(section)] = platform::Value(std::string(point));
}

void OvAppleMusicForYouViewController::clearContentOffsets() { SharedManager::sharedInstance().contentOffsetDict().clear(); }

// An exact match wins over a longer tag, and among longer tags the first listed wins: "en" with
// "en-GB" and "en-US" gives "en-GB". The match only lengthens, so "fr-CA" with just "fr-FR" gives
// none, and the callers then send their request without a language.
std::optional<std::string> OvAppleMusicForYouViewController::requestLanguage(const std::string& preferred,
                                                                             const std::vector<std::string>& supported) {
  std::string language = preferred == "ja-JP" ? "ja" : preferred;
  for (const auto& tag : supported)
    if (tag == language) return tag;
  for (const auto& tag : supported)
    if (tag.rfind(language + "-", 0) == 0) return tag;
  return std::nullopt;
}

void OvAppleMusicForYouViewController::viewDidLoad() {
  OvTableViewController::viewDidLoad();
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("oTableView"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  sectionsHost_ = new QWidget;
  sectionsLayout_ = new QVBoxLayout(sectionsHost_);
  sectionsLayout_->setContentsMargins(0, 0, 0, 0);
  sectionsLayout_->setSpacing(0);
  scroll_->setWidget(sectionsHost_);
  errorLbl_ = screens::makeErrorLabel(this);
  auto& center = platform::NotificationCenter::defaultCenter();
  forYouObservers_.push_back(center.addObserver(sessionUpdatedForAppleMusic, nullptr, [this](const platform::Notification&) {
    // Without a user token the notification changes nothing on the page.
    if (AppleMusicTokens().userToken()) start();
  }));
  forYouObservers_.push_back(center.addObserver(upperTabChanged, nullptr, [this](const platform::Notification& n) {
    auto value = n.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
    if (value == n.userInfo.end()) return;
    // Set before showError(), which reads deviceType() to decide whether the rows stay visible.
    ContentScreen::setDeviceType(value->second.toInt(0));
    if (deviceType() != 6) showError(ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  }));
  // The rows cover the list's place, which the screen's layout sets after this screen's own
  // size: they follow it rather than the screen.
  tableView()->installEventFilter(this);
  // The views need their place before start(), which may show a message at once.
  placeViews();
  start();
}

// The event is only observed: the base class still decides its result, so the table handles its
// own resize as usual.
bool OvAppleMusicForYouViewController::eventFilter(QObject* watched, QEvent* event) {
  if (scroll_ && watched == tableView() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeViews();
  return OvTableViewController::eventFilter(watched, event);
}

void OvAppleMusicForYouViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeViews();
  // A window turned between its shapes, or made wider or narrower, shows its tiles at the new size.
  const int side = forYouTileSide(std::max(width(), 320), *this);
  // The cast holds because rebuildSections() puts nothing but ForYouTileRow objects into
  // sectionViews_.
  for (QListView* view : sectionViews_) sizeTiles(*static_cast<ForYouTileRow*>(view), side, *this);
}

void OvAppleMusicForYouViewController::placeViews() {
  // Resize events can come before viewDidLoad() has made the views.
  if (!scroll_) return;
  const QRect area = tableView()->geometry();
  scroll_->setGeometry(area);
  scroll_->raise();
  errorLbl_->setGeometry(area.adjusted(16, 0, -16, 0));
  // Raised after the scroll area, so the message lies above the rows.
  errorLbl_->raise();
}

// Begins a new round. Raising the counter first makes answers still on their way stale; with the
// lists emptied, rebuildSections() then takes the old rows down.
void OvAppleMusicForYouViewController::start() {
  ++*generation_;
  categories_.clear();
  entries_.clear();
  languages_.clear();
  rebuildSections();
  errorLbl_->hide();
  // Signed out, every request would be refused and the screen would blame the network: it says
  // what is wrong instead, and sends nothing.
  if (!AppleMusicTokens().userToken()) return showError(ui::Strings::ids("IDS_LBL_STREAMING_SIGNED_OUT"));
  getSupportedLanguage();
}

void OvAppleMusicForYouViewController::showError(const QString& message) {
  errorLbl_->setText(message);
  errorLbl_->show();
  scroll_->setVisible(!categories_.empty() && deviceType() == 6);
}

// Looks the title up without inserting it, so an empty section stays absent from entries_. The
// reference points into the map, or to a shared empty list, and must not be kept across a change
// to entries_.
const std::vector<SpotifyPlayListModel>& OvAppleMusicForYouViewController::entriesOf(const QString& title) const {
  static const std::vector<SpotifyPlayListModel> none;
  auto it = entries_.find(title);
  return it == entries_.end() ? none : it->second;
}

void OvAppleMusicForYouViewController::getSupportedLanguage() {
  const auto* clients = screens::registeredStreamingClients();
  if (!clients) return showError(ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  QPointer<OvAppleMusicForYouViewController> self(this);
  // The round's number is copied into the callback. The QPointer covers a screen that is gone, the
  // number a screen that has started again since; every request here makes both checks before
  // touching the page.
  const int asked = *generation_;
  clients->appleMusicGet(AppleMusicApi::storefront(), [self, asked](const platform::Value& reply,
                                                                    const std::optional<platform::Error>& error) {
    if (!self || *self->generation_ != asked) return;
    if (error) return self->showError(QString::fromStdString(error->description));
    self->languages_ = ForYouSections::supportedLanguages(reply);
    self->fetchAppleMusicRecontlyPlayed();
  });
}

void OvAppleMusicForYouViewController::fetchAppleMusicRecontlyPlayed() {
  const auto* clients = screens::registeredStreamingClients();
  if (!clients) return;
  // When the storefront named no languages this is none, and the path below goes without one.
  const auto language = requestLanguage(platform::preferredLanguage(), languages_);
  const std::string path = language ? AppleMusicApi::recentPlayed(*language) : "/v1/me/recent/played?";
  QPointer<OvAppleMusicForYouViewController> self(this);
  const int asked = *generation_;
  clients->appleMusicGet(path, [self, asked](const platform::Value& reply, const std::optional<platform::Error>& error) {
    if (!self || *self->generation_ != asked) return;
    if (error) return self->showError(shownError(reply, *error));
    // The section is listed even when it has nothing; its tiles only when it has some.
    self->addSection(ui::Strings::ids("FOR_YOU_RECENTLY_PLAYED"), ForYouSections::entries(member(reply, "data")));
    self->fetchAppleMusicRecommendations();
  });
}

void OvAppleMusicForYouViewController::fetchAppleMusicRecommendations() {
  const auto* clients = screens::registeredStreamingClients();
  if (!clients) return;
  const auto language = requestLanguage(platform::preferredLanguage(), languages_);
  const std::string path = language ? AppleMusicApi::recommendations(*language) : "/v1/me/recommendations?";
  QPointer<OvAppleMusicForYouViewController> self(this);
  const int asked = *generation_;
  clients->appleMusicGet(path, [self, asked](const platform::Value& reply, const std::optional<platform::Error>& error) {
    if (!self || *self->generation_ != asked) return;
    if (error) return self->showError(shownError(reply, *error));
    // A group without contents is left out.
    for (auto& section : ForYouSections::recommendations(reply))
      self->addSection(QString::fromStdString(section.title), std::move(section.entries));
    // Counts every section, recently played included, so a reply without recommendations is no
    // empty page while there are recent items.
    bool any = false;
    for (const auto& [title, list] : self->entries_) any = any || !list.empty();
    // Rows are built here, once all lists are in, rather than after each reply. This also comes
    // before the empty message, so the headers stand even when no section has tiles.
    self->rebuildSections();
    if (!any) return self->showError(ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
    self->errorLbl_->hide();
    self->scroll_->show();
  });
}

// Groups with the same title become one section: 5 entries followed by 3 more give one header with
// 8 tiles in the order they came. An empty list still claims its title's place but adds nothing to
// entries_.
void OvAppleMusicForYouViewController::addSection(const QString& title, std::vector<SpotifyPlayListModel> list) {
  if (std::find(categories_.begin(), categories_.end(), title) == categories_.end()) categories_.push_back(title);
  if (list.empty()) return;
  auto& held = entries_[title];
  for (auto& entry : list) held.push_back(std::move(entry));
}

QListView* OvAppleMusicForYouViewController::sectionView(int section) const {
  return section >= 0 && size_t(section) < sectionViews_.size() ? sectionViews_[size_t(section)] : nullptr;
}

void OvAppleMusicForYouViewController::rebuildSections() {
  if (!sectionsLayout_) return;
  // takeAt hands the item over, so it is deleted here, and its widget separately. The closing
  // stretch is an item without a widget, hence the test.
  while (QLayoutItem* item = sectionsLayout_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // Cleared at once, since the old rows are only marked for deletion and must not be resized or
  // handed out any more.
  sectionViews_.clear();
  const int side = forYouTileSide(std::max(width(), 320), *this);
  for (size_t s = 0; s < categories_.size(); ++s) {
    const QString& title = categories_[s];
    auto* header = new QLabel(title, sectionsHost_);
    header->setObjectName(QStringLiteral("forYouSectionHeader"));
    header->setFont(ui::TypeScale::font(header->font(), 15, true));
    header->setContentsMargins(30, 0, 16, 0);
    header->setFixedHeight(kSectionHeaderHeight);
    if (s > 0) header->setStyleSheet(QStringLiteral("QLabel { border-top: 1px solid palette(mid); }"));
    sectionsLayout_->addWidget(header);
    const auto& list = entriesOf(title);
    auto* view = new ForYouTileRow(sectionsHost_);
    view->setObjectName(QStringLiteral("forYouCollectioView"));
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setTextElideMode(Qt::ElideRight);
    auto* model = new QStandardItemModel(view);
    for (const auto& entry : list) {
      auto* tile = new QStandardItem(QString::fromStdString(entry.playListName));
      tile->setEditable(false);
      tile->setBackground(streamingcell::tileGround());
      tile->setForeground(QColor(Qt::white));
      screens::setTilePicture(*tile, entry.playListImage);
      model->appendRow(tile);
    }
    // The model has to be set before sizeTiles(), because placeTiles() returns early without one
    // and the tiles would get no positions.
    view->setModel(model);
    sizeTiles(*view, side, *this);
    screens::followTilePictures(view, model);
    const int section = int(s);
    connect(view, &QListView::clicked, this, [this, section](const QModelIndex& index) { selectEntry(section, index.row()); });
    // The row goes back to where the user left it, also after the screen was left.
    QScrollBar* bar = view->horizontalScrollBar();
    if (const int stored = contentOffset(section); stored > 0) {
      // Set once the row's width is known; before, the bar's range would cut it to 0.
      auto restored = std::make_shared<bool>(false);
      // With 400 stored, a range ending at 100 is passed over and one ending at 650 moves the row
      // to 400. The shared flag lets this happen once, so a later resize does not pull the row
      // back from where the user has scrolled.
      connect(bar, &QScrollBar::rangeChanged, view, [bar, stored, restored](int, int maximum) {
        if (*restored || maximum < stored) return;
        *restored = true;
        bar->setValue(stored);
      });
    }
    QPointer<QListView> shownView(view);
    connect(bar, &QScrollBar::valueChanged, view, [section, shownView](int value) {
      // A row being taken down or laid out again is not the user's scrolling.
      if (shownView && shownView->isVisible()) setContentOffset(section, value);
    });
    // A section without entries keeps its header but hides its row. The row is still added to
    // sectionViews_, so that its indices go on matching categories_.
    view->setVisible(!list.empty());
    sectionsLayout_->addWidget(view);
    sectionViews_.push_back(view);
  }
  // Takes up the spare height, so a few sections stay at the top instead of spreading out.
  sectionsLayout_->addStretch();
}

// Both indices are checked against the lists as they are now, so a click that no longer matches an
// entry does nothing.
void OvAppleMusicForYouViewController::selectEntry(int section, int index) {
  if (section < 0 || size_t(section) >= categories_.size()) return;
  const auto& list = entriesOf(categories_[size_t(section)]);
  if (index < 0 || size_t(index) >= list.size()) return;
  const SpotifyPlayListModel& entry = list[size_t(index)];
  // The id and its origin are written before the push, so they are in place by the time the detail
  // list is created.
  auto& defaults = platform::UserDefaults::standard();
  const bool playlist = entry.type == "playlists";
  if (playlist) {
    defaults.setString(entry.playListID, playListId);
    defaults.setString("AppleSearchPlaylist", PlaylistType);
  } else if (entry.type == "albums") {
    defaults.setString(entry.playListID, spotifyAlbumID);
    defaults.setString("FromAppleSearchAlbum", AlbumType);
  }
  pushListContainerVCWithFilter(nullptr, QString::fromStdString(entry.playListName),
                                playlist ? ViewTypeSpotifyPlaylistDetailView : ViewTypeSpotifyAlbumListDetailView, 6, nullptr,
                                false, false);
}

// No media query stands behind this page: its tiles come from entries_.
std::unique_ptr<BaseMediaQuery> OvAppleMusicForYouViewController::createMediaQuery() { return nullptr; }

}  // namespace streamingui
