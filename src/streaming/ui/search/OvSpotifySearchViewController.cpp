/*
 * Searches the service the screen was opened for and lists the hits by category. Return in the
 * field stores the text, raises searchGeneration_ and sends one request; its handler fills the
 * lists and showResults() shows the table or the empty text. Spotify gives one row per category
 * with its count, from searchMutableArray_ and searchRowCategories_. Apple Music gives one section
 * per category, a header row and then hits, from appleCategoryArray_ and appleTypeDictionary_.
 * Choosing a row plays a song or pushes the next screen, with ids handed over through the user
 * defaults.
 */
#include "streaming/ui/search/OvSpotifySearchViewController.h"

#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "platform/UserDefaults.h"
#include "screens/cells/CellTextCache.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/web/StreamingPages.h"
#include "streaming/services/web/StreamingPaths.h"
#include "streaming/services/web/StreamingReply.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

using namespace streamingui;

// The four categories in the order of the Spotify rows and the Apple Music sections.
struct OvSpotifySearchViewController::SearchCategory {
  // The translated title also serves as the key under which Apple Music hits are stored and looked
  // up.
  const char* titleKey;
  const char* spotifyKey;  // the reply's key
  const char* appleType;   // the result set's name
  ViewType listViewType;   // its full result list
};
using SearchCategory = OvSpotifySearchViewController::SearchCategory;

namespace {

// searchRowCategories_ keeps pointers into this table, which stay valid because it is static. The
// Apple names are compared as text when hits are read and chosen, so a changed name must be
// changed there too.
constexpr SearchCategory kSearchCategories[] = {
    {"IDS_TABTITLE_PLAYLIST", "playlists", "playlists", ViewTypeSpotifySearchPlaylistView},
    {"IDS_TABTITLE_ALBUM", "albums", "albums", ViewTypeSpotifySearchAlbumListView},
    {"IDS_TABTITLE_ARTIST", "artists", "artists", ViewTypeSpotifySearchArtistDetailView},
    {"IDS_TABTITLE_MUSICLIST", "tracks", "songs", ViewTypeSpotifySearchSongListView},
};

// "Songs(1000)": the category directly followed by its count.
QString categoryCountText(const QString& title, int64_t count) {
  return QStringLiteral("%1(%2)").arg(title).arg(qlonglong(count));
}

// Playlist and album hits are drawn from a larger picture than song hits.
constexpr int kRecordArtworkPixels = 1500;

// Compares the translated words, so no two categories may share a title in any language, or the
// first would answer for both. Null when no category has the title.
const SearchCategory* categoryTitled(const QString& title) {
  for (const auto& category : kSearchCategories)
    if (ui::Strings::ids(category.titleKey) == title) return &category;
  return nullptr;
}

// The "See all" button of a section's header row: 80 wide, 10 in from the right; wider only where
// its words would not fit in 80 (a cut button title).
QRect seeAllRect(const QRect& header, const QFont& face) {
  // Both the painting and the press test in didSelectRow() use this box, so they must pass the
  // same row rectangle and base font or the button would react beside its picture. For a row 320
  // wide starting at 0, right() is 319 and an 80 wide button starts at 229. Words 90 wide make it
  // 100 wide, starting at 209.
  const QFont button = ui::TypeScale::font(face, 12);
  const int width = std::max(80, QFontMetrics(button).horizontalAdvance(ui::Strings::ids("IDS_BTN_SEE_ALL")) + 10);
  return QRect(header.right() - 10 - width, header.top() + 5, width, 30);
}

// The header row of an Apple Music section: its title, "See all" at the right, and a line at
// the top of every section but the first.
class SectionHeaderRenderer final : public ui::CellRenderer {
 public:
  // The 30 high title and button boxes with 5 above and 5 below.
  int height() const override { return 40; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    const QVariantMap header = data.toMap();
    if (header.value("line").toBool()) painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), ui::Appearance::separator());
    const QFont title = ui::TypeScale::font(painter.font(), 15, true);
    const QFont button = ui::TypeScale::font(painter.font(), 12);
    const QString seeAll = ui::Strings::ids("IDS_BTN_SEE_ALL");
    const QRect buttonBox = seeAllRect(rect, painter.font());
    const int buttonWidth = buttonBox.width();
    painter.setFont(button);
    painter.setPen(QColor(30, 144, 255));
    // A button's title stands in its middle.
    mediacell::drawAligned(painter, buttonBox, Qt::AlignCenter, texts_.text(seeAll, button, buttonWidth));
    painter.setFont(title);
    painter.setPen(QApplication::palette().color(QPalette::Text));
    // The title's label is 100 wide.
    const int width = std::clamp(buttonBox.left() - 8 - (rect.left() + 15), 0, 100);
    // The title gets its 100 unless the button leaves less. With the button at 229 there are 229 -
    // 8 - 15 = 206 free, cut to 100; in a row 150 wide the button starts at 59 and 36 remain. A
    // negative rest becomes 0.
    mediacell::drawAligned(painter, QRect(rect.left() + 15, rect.top() + 5, width, 30), Qt::AlignLeft | Qt::AlignVCenter,
                           texts_.text(header.value("title").toString(), title, width), state);
  }

 private:
  // Mutable because paint() is const but works on the cache.
  mutable mediacell::CellTextCache texts_;
};

// The search field drawn on its ground image, "searchbarbg": the image's rounded ends at the
// field's ends, its middle stretched between them.
class SearchBarField final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // This painter lives in its own block, since it must be finished before
      // QLineEdit::paintEvent() opens another one on the same widget.
      QPainter painter(this);
      const int h = height(), w = width();
      const double ratio = devicePixelRatioF();
      const QPixmap ground = ui::ImageStore::named(QStringLiteral("searchbarbg"), {h, h}, ratio);
      // Image pixels per logical pixel, used to turn widget lengths into source lengths. With a
      // height of 40 and an image 80 pixels wide it is 2, so a 20 wide end is cut from 40 image
      // pixels. The max avoids dividing by a zero height.
      const double px = ground.width() / double(std::max(1, h));
      // Half the height, so each end keeps its round shape; a field narrower than it is high uses
      // half the width, and the two ends meet without overlapping.
      const int cap = std::min(h / 2, w / 2);
      painter.drawPixmap(QRectF(0, 0, cap, h), ground, QRectF(0, 0, cap * px, ground.height()));
      painter.drawPixmap(QRectF(w - cap, 0, cap, h), ground, QRectF(ground.width() - cap * px, 0, cap * px, ground.height()));
      // The middle is a single image column stretched over the rest: a field of 300 by 40 leaves
      // 260 between its ends.
      if (w > 2 * cap)
        painter.drawPixmap(QRectF(cap, 0, w - 2 * cap, h), ground, QRectF(cap * px, 0, 1, ground.height()));
    }
    QLineEdit::paintEvent(event);
  }
};

}  // namespace

OvSpotifySearchViewController::OvSpotifySearchViewController(QWidget* parent) : StreamingListScreen(parent) {}

OvSpotifySearchViewController::~OvSpotifySearchViewController() = default;

void OvSpotifySearchViewController::viewDidLoad() {
  auto& center = platform::NotificationCenter::defaultCenter();
  sessionObservers_.push_back(center.addObserver(sessionUpdatedForAppleMusic, nullptr, [this](const platform::Notification&) {
    appleSessionUpdatedNotificationAppleSearch();
  }));
  sessionObservers_.push_back(center.addObserver(sessionUpdatedForSpotify, nullptr, [this](const platform::Notification&) {
    sessionUpdatedNotificationSearch();
  }));
  searchBar_ = new SearchBarField(this);
  searchBar_->setObjectName(QStringLiteral("oSpotifySearchBar"));
  // The ground is the image's: the field draws no frame or fill of its own.
  searchBar_->setFrame(false);
  searchBar_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  QIcon searchIcon;
  // One pixmap for each of two screen densities, from which QIcon picks.
  for (const double ratio : {1.0, 2.0}) searchIcon.addPixmap(ui::ImageStore::named(QStringLiteral("icon_search"), {16, 16}, ratio));
  searchBar_->addAction(searchIcon, QLineEdit::LeadingPosition);
  searchBar_->setPlaceholderText(ui::Strings::ids("IDS_BTN_SEARCH"));
  searchBar_->setClearButtonEnabled(true);
  searchBar_->setFixedHeight(40);
  searchBar_->setTextMargins(8, 0, 8, 0);
  connect(searchBar_, &QLineEdit::returnPressed, this, &OvSpotifySearchViewController::searchBarSearchButtonClicked);
  // textEdited reports the user's edits and not setText(), so text set from code leaves the
  // results showing.
  connect(searchBar_, &QLineEdit::textEdited, this, &OvSpotifySearchViewController::searchBarTextDidChange);
  // The base creates the grid and the error label that the calls below rely on, so it has to run
  // before them.
  StreamingListScreen::viewDidLoad();
  insertAboveList(searchBar_);
  tableView()->registerRenderer(QString::fromLatin1(kSectionHeaderKind), std::make_shared<SectionHeaderRenderer>());
  // Mouse presses go to the viewport and not to the view, so the filter sits there. It gives
  // didSelectRow() the point it needs to tell the button from the rest of a header row.
  tableView()->view()->viewport()->installEventFilter(this);
  hideError();
  setTableShown(false);
}

// False tells the caller that the key was not taken: the field is missing or hidden, or it did not
// get the focus, as in a window that is not active.
bool OvSpotifySearchViewController::beginSearchByKey() {
  if (!searchBar_ || !searchBar_->isVisible()) return false;
  searchBar_->setFocus(Qt::ShortcutFocusReason);
  return searchBar_->hasFocus();
}

// A filter sees the press before the viewport handles it, so lastPress_ is already set when that
// press selects a row. The event is passed on and not consumed.
bool OvSpotifySearchViewController::eventFilter(QObject* watched, QEvent* event) {
  if (tableView() && watched == tableView()->view()->viewport() && event->type() == QEvent::MouseButtonPress)
    lastPress_ = static_cast<QMouseEvent*>(event)->position().toPoint();
  return StreamingListScreen::eventFilter(watched, event);
}

// The rows no longer belong to the edited words, so they are hidden; their data stays, and a new
// search waits for return.
void OvSpotifySearchViewController::searchBarTextDidChange(const QString&) {
  setTableShown(false);
  showErrorIds("IDS_LBL_MUSICLIST_EMPTY");
}

void OvSpotifySearchViewController::searchBarSearchButtonClicked() {
  const QString typed = searchBar_->text();
  auto& defaults = platform::UserDefaults::standard();
  // The text is stored as typed, while the search uses it trimmed: " jazz " is kept with its
  // spaces and searched as "jazz". storedSearchText() reads the key chosen by the same tab test.
  defaults.setString(typed.toStdString(),
                     defaults.integerForKey("SelectedTabType", 0) != 0 ? "searchTextStreaming" : "searchTextHome");
  // Editing ends with the search: the keys go back to the window (the arrows to the results).
  searchBar_->clearFocus();
  searchString_ = typed.trimmed();
  // Raised before the empty check, so that an empty search also makes answers still on their way
  // outdated.
  ++searchGeneration_;
  if (searchString_.isEmpty()) {
    searchMutableArray_.clear();
    searchRowCategories_.clear();
    appleTypeDictionary_.clear();
    appleCategoryArray_.clear();
    setTableShown(false);
    showErrorIds("IDS_LBL_MUSICLIST_EMPTY");
    return;
  }
  // The old hits go before the request is sent, so a search that fails leaves none of them behind.
  if (deviceType() == kSpotifySource) {
    searchMutableArray_.clear();
    searchRowCategories_.clear();
    fetchSpotifySearch(searchString_);
  } else if (deviceType() == kAppleMusicSource) {
    appleTypeDictionary_.clear();
    appleCategoryArray_.clear();
    fetchAppleMusicSearch(searchString_);
  }
}

void OvSpotifySearchViewController::fetchSpotifySearch(const QString& text) {
  if (!checkNetwork()) return;
  const uint64_t generation = searchGeneration_;
  spotifyGet(SpotifyWebApi::combinedSearch(text.toStdString(), countryCode()), [this, generation](const platform::Value& reply) {
    // Answers can come out of order. If search 4 answers after search 5 was started, its captured
    // 4 no longer matches and the rows of 5 stay untouched.
    if (generation != searchGeneration_) return;
    searchMutableArray_.clear();
    searchRowCategories_.clear();
    for (const auto& category : kSearchCategories) {
      const auto& total = StreamingReply::member(StreamingReply::member(reply, category.spotifyKey), "total");
      // A category that is missing from the reply, or whose total is no number, counts as 0 and
      // gets no row.
      const int64_t count = total.isNumber() ? total.toInt() : 0;
      if (count <= 0) continue;
      // Both lists grow together, so one row index serves the text here and the category in
      // didSelectRow(). With 12 playlists, no albums or artists and 1000 tracks, row 1 is the
      // tracks.
      searchMutableArray_.push_back(categoryCountText(ui::Strings::ids(category.titleKey), count));
      searchRowCategories_.push_back(&category);
    }
    showResults(!searchMutableArray_.empty());
  });
}

void OvSpotifySearchViewController::fetchAppleMusicSearch(const QString& text) {
  if (!checkNetwork()) return;
  const uint64_t generation = searchGeneration_;
  // The types asked for must cover every appleType in kSearchCategories, because the reply is read
  // by those names.
  const std::string url = AppleMusicApi::search(storefront(), text.toStdString(), "albums,artists,playlists,songs", 3, 0);
  appleMusicGet(
      url,
      [this, generation](const platform::Value& reply) {
        if (generation != searchGeneration_) return;
        appleTypeDictionary_.clear();
        appleCategoryArray_.clear();
        for (const auto& category : kSearchCategories) {
          std::vector<Hit> hits;
          // Songs become tracks that can be played, and the other three become records that open a
          // screen. didSelectRow() tells them apart by which type the hit holds.
          if (std::string_view(category.appleType) == "songs") {
            for (auto& track : StreamingPages::appleMusicSongs(reply, {"results", "songs"}).items) hits.emplace_back(track);
          } else {
            for (auto& record : StreamingPages::appleMusicRecords(reply, {"results", category.appleType}, kRecordArtworkPixels).items) {
              // Artists show the artist picture, never a cover.
              if (std::string_view(category.appleType) == "artists") record.playListImage.clear();
              hits.emplace_back(std::move(record));
            }
          }
          // An empty category makes no section, so section numbers index appleCategoryArray_ and
          // not kSearchCategories.
          if (hits.empty()) continue;
          const QString title = ui::Strings::ids(category.titleKey);
          appleTypeDictionary_[title] = std::move(hits);
          appleCategoryArray_.push_back(title);
        }
        showResults(!appleCategoryArray_.empty());
      },
      true);
}

// The lists must be filled before this call, since setTableShown() reloads the table from them at
// once.
void OvSpotifySearchViewController::showResults(bool any) {
  if (any) {
    hideError();
    setTableShown(true);
    reloadData();
  } else {
    setTableShown(false);
    showErrorIds("IDS_LBL_MUSICLIST_EMPTY");
  }
}

// With only albums and songs found, section 0 is the albums and section 1 the songs. The pointer
// leads into the dictionary and must not be kept past the next search, which clears it. Null for a
// section out of range, negative ones included.
const std::vector<OvSpotifySearchViewController::Hit>* OvSpotifySearchViewController::hitsOf(int section) const {
  if (section < 0 || size_t(section) >= appleCategoryArray_.size()) return nullptr;
  auto it = appleTypeDictionary_.find(appleCategoryArray_[size_t(section)]);
  return it == appleTypeDictionary_.end() ? nullptr : &it->second;
}

int OvSpotifySearchViewController::numberOfSections() const {
  if (deviceType() == kAppleMusicSource) return int(appleCategoryArray_.size());
  return 1;
}

// Three hits make four rows: row 0 is the header and row r shows hit r - 1. cellData() and
// didSelectRow() count the same way.
int OvSpotifySearchViewController::numberOfRows(int section) const {
  if (deviceType() == kAppleMusicSource) {
    const auto* hits = hitsOf(section);
    // The header row, then the hits.
    return hits ? int(hits->size()) + 1 : 0;
  }
  return section == 0 ? int(searchMutableArray_.size()) : 0;
}

// Has to agree with cellData(), which returns a map for row 0 and a cell for the hits; each
// renderer expects its own type.
QString OvSpotifySearchViewController::cellKind(ui::IndexPath path) const {
  if (deviceType() == kAppleMusicSource)
    return QString::fromLatin1(path.row == 0 ? kSectionHeaderKind : kSongListCellKind);
  return QString::fromLatin1(kSearchCellKind);
}

QVariant OvSpotifySearchViewController::cellData(ui::IndexPath path) const {
  if (deviceType() != kAppleMusicSource) {
    // The lists are cleared before the table is reloaded, so a row that is already gone may still
    // be asked for.
    if (path.row < 0 || size_t(path.row) >= searchMutableArray_.size()) return {};
    SpotifySearchCellTableViewCell cell;
    cell.setCellInformation(searchMutableArray_[size_t(path.row)], false, 15);
    return QVariant::fromValue(cell);
  }
  const auto* hits = hitsOf(path.section);
  if (!hits) return {};
  if (path.row == 0) {
    QVariantMap header;
    header["title"] = appleCategoryArray_[size_t(path.section)];
    // Read by SectionHeaderRenderer, which draws the line above each section but the first.
    header["line"] = path.section > 0;
    return header;
  }
  const size_t index = size_t(path.row - 1);
  if (index >= hits->size()) return {};
  SpotifySongListCell cell;
  // A hit shows just its picture and name, so the artist line is hidden and the format texts that
  // songRow() would fill are left blank.
  cell.artistViewHidden = true;
  cell.trackViewTop = 15;
  cell.formatLabel.clear();
  cell.samplingLabel.clear();
  if (const auto* track = std::get_if<Track>(&(*hits)[index])) {
    cell.imageUrl = QString::fromStdString((*track)->spotifySongImage.value_or(""));
    cell.trackLabel = QString::fromStdString((*track)->spotifySongName.value_or(""));
  } else {
    const auto& record = std::get<SpotifyPlayListModel>((*hits)[index]);
    cell.imageUrl = QString::fromStdString(record.playListImage);
    cell.trackLabel = QString::fromStdString(record.playListName);
  }
  cell.placeholder = QStringLiteral("artist_mice_icon");
  cell.setSpotifyMusicPlaying(false);
  // Only the last hit closes its section with a line: index 2 of 3.
  cell.bottomLine = index + 1 == hits->size();
  return QVariant::fromValue(cell);
}

void OvSpotifySearchViewController::didSelectRow(ui::IndexPath path) {
  // The selection is dropped at once, so the row does not stay marked after it was acted on.
  tableView()->view()->clearSelection();
  if (deviceType() != kAppleMusicSource) {
    // The row's own category, not a text match: a title inside another one opens one list.
    if (path.row < 0 || size_t(path.row) >= searchRowCategories_.size()) return;
    const SearchCategory& category = *searchRowCategories_[size_t(path.row)];
    pushStreaming(category.listViewType, ui::Strings::ids(category.titleKey), kSpotifySource);
    return;
  }
  const auto* hits = hitsOf(path.section);
  if (!hits) return;
  const QString& title = appleCategoryArray_[size_t(path.section)];
  if (path.row == 0) {
    // The header itself is no row to choose: only its "See all" button opens the full list.
    const QPoint press = std::exchange(lastPress_, QPoint(-1, -1));
    // The stored press is used up by now. A header chosen later by key finds (-1, -1), left of the
    // viewport, and opens nothing. The press and visualRect() are both in viewport coordinates, so
    // they compare directly.
    QAbstractItemView* view = tableView()->view();
    const QModelIndex header = tableView()->model()->indexFor(path);
    if (header.isValid() && seeAllRect(view->visualRect(header), view->font()).contains(press)) seeAllButtonClicked(title);
    return;
  }
  const size_t index = size_t(path.row - 1);
  if (index >= hits->size()) return;
  // The section knows only its title, and the category's appleType decides below which screen
  // opens.
  const SearchCategory* category = categoryTitled(title);
  if (!category) return;
  if (const auto* track = std::get_if<Track>(&(*hits)[index])) {
    // The song is played as a list of its own, without the other hits.
    if (*track) playTracks({*track}, *track);
    return;
  }
  const auto& record = std::get<SpotifyPlayListModel>((*hits)[index]);
  const QString name = QString::fromStdString(record.playListName);
  const std::string_view type = category->appleType;
  // pushStreaming() carries only a view type, a title and a source, so the id and the kind of
  // origin go through the defaults and must be written before the push. All three kinds share one
  // record type, which is why an album's or artist's id is also read from playListID.
  if (type == "playlists") {
    setHandOver(playListId, record.playListID);
    setHandOver(PlaylistType, "AppleSearchPlaylist");
    pushStreaming(ViewTypeSpotifyPlaylistDetailView, name, deviceType());
  } else if (type == "albums") {
    setHandOver(spotifyAlbumID, record.playListID);
    setHandOver(AlbumType, "FromAppleSearchAlbum");
    pushStreaming(ViewTypeSpotifyAlbumListDetailView, name, deviceType());
  } else if (type == "artists") {
    setHandOver(artistId, record.playListID);
    setHandOver(ArtistType, "FromArtistSearch");
    pushStreaming(ViewTypeSpotifyPlayListView, name, kAppleMusicSource);
  }
}

// Opens the full list of one category; a title that matches none does nothing.
void OvSpotifySearchViewController::seeAllButtonClicked(const QString& title) {
  for (const char* key : {"IDS_TABTITLE_ALBUM", "IDS_TABTITLE_ARTIST", "IDS_TABTITLE_PLAYLIST", "IDS_TABTITLE_MUSICLIST"}) {
    if (ui::Strings::ids(key) != title) continue;
    // The lookup cannot give null here, because each of the four keys in the loop is also in
    // kSearchCategories.
    pushStreaming(categoryTitled(title)->listViewType, title, kAppleMusicSource);
    return;
  }
}

void OvSpotifySearchViewController::sessionUpdatedNotificationSearch() {
  hideError();
  auto manager = OvSpotifyRemoteManager::sharedManager();
  // Without a logged-in session only the error text is taken away; the table and the field stay as
  // they are.
  if (!manager || !manager->isLoggedIn()) return;
  setTableShown(false);
  // Both session observers are registered whichever service the screen is for, so each shows the
  // field only for its own.
  if (deviceType() == kSpotifySource) searchBar_->show();
}

void OvSpotifySearchViewController::appleSessionUpdatedNotificationAppleSearch() {
  hideError();
  // A stored user token counts as the session here, where the Spotify handler asks its manager
  // instead.
  if (platform::UserDefaults::standard().objectForKey(userToken).isNull()) return;
  setTableShown(false);
  if (deviceType() == kAppleMusicSource) searchBar_->show();
}
