#include "screens/library/OvMusicListViewController.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/playlist/PlaylistEditManager.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "screens/library/PlaylistActions.h"
#include "screens/library/SongListRules.h"
#include "screens/library/TileGridViews.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/FrameScope.h"
#include "shell/list/EditActions.h"
#include "shell/list/NavigationButtons.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace screens {

using namespace songlist;

namespace {

// The footer under the last song while the next page comes: a row 44 high (on the phone the
// table's width, 320) with a medium spinner in it.
constexpr int kFooterSpinnerHeight = 44;
constexpr int kFooterSpinnerSide = 20;

std::string urlOf(const std::shared_ptr<BaseMediaItem>& item) { return item ? item->assetURL().string() : std::string(); }

std::vector<std::string> memberKeys(const PlaylistEditManager& editor) {
  std::vector<std::string> keys;
  for (const auto& url : editor.pathList()) keys.push_back(editor.storedMemberPath(url));
  return keys;
}

// Takes the member at `index` out of the open edit, whatever other members share its URL.
bool removeMemberAt(PlaylistEditManager& editor, size_t index) {
  if (index >= editor.selectCount()) return false;
  // Moved to the front, it is the first member of its URL, which the removal takes.
  editor.moveSongAtIndex(index, 0);
  const auto paths = editor.pathList();
  editor.removePlaylistMember(paths.front());
  return true;
}

void showFailed() {
  OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED"), QString(),
                                    ui::Strings::ids("IDS_BTN_OK"), QString(), {});
}

}  // namespace

OvMusicListViewController::OvMusicListViewController(QWidget* parent) : OvTableViewController(parent) {}

OvMusicListViewController::~OvMusicListViewController() {
  listObservers_.clear();
  restoreCall_.cancelAll();
}

void OvMusicListViewController::setDeviceType(int64_t deviceType) { ContentScreen::setDeviceType(deviceType); }

std::optional<int64_t> OvMusicListViewController::playlistID() const {
  return playlists::playlistIDOfFilter(filter().get());
}

std::unique_ptr<BaseMediaQuery> OvMusicListViewController::createMediaQuery() {
  return OvTableViewController::createMediaQuery();
}

std::function<void(BaseMediaQuery&)> OvMusicListViewController::backgroundQueryLoad() {
  // The whole library's songs come a first page at a time; a playlist and the working lists,
  // whose rows the edit follows by index, load at once.
  if (viewType() != ViewTypeMusicList) return {};
  auto copy = filter() ? BaseMediaQueryFilter::filterWithFilter(*filter()) : BaseMediaQueryFilter::filter();
  return [copy](BaseMediaQuery& query) { query.loadSongsWithFilter(*copy); };
}

bool OvMusicListViewController::isShowSectionHeader() const { return showsSectionHeaders(viewType()); }

bool OvMusicListViewController::isShowSectionIndexTitles() const { return showsSectionHeaders(viewType()); }

void OvMusicListViewController::viewDidLoad() {
  if (isStreamingSource(deviceType())) {
    // The service's songs have no search or repeat/shuffle rows: every row is a song.
    setHideSearchCell(true);
    setShowShuffleCell(false);
  }
  loader_ = new mediacell::MediaCellLoader(nullptr, this);
  tableView()->registerRenderer(QStringLiteral("SongCell"), std::make_shared<mediacell::SongCellRenderer>(loader_));
  connect(loader_, &mediacell::MediaCellLoader::changed, this, [this] { tableView()->view()->viewport()->update(); });
  loader_->watchViewport(tableView()->view()->viewport());
  auto& center = platform::NotificationCenter::defaultCenter();
  // The playing mark follows the player.
  for (const char* name : {MusicPlayManagerWillChangeMusicNotification, MusicPlayManagerDidFinishPlayingNotification,
                           "displayDRMsongsNotification"})
    listObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { reloadData(); }));
  listObservers_.push_back(center.addObserver(DocumentPlaylistDidUpdateNotification, nullptr,
                                              [this](const platform::Notification&) {
                                                if (viewType() != ViewTypePlaylistMusicList || deviceType() != 1) return;
                                                updateDataSource();
                                                reloadData();
                                              }));
  listObservers_.push_back(
      center.addObserver(upperTabChanged, nullptr, [this](const platform::Notification& n) { ListReloaded(n); }));
  if (songlist::hidesSearchRow(viewType())) setHideSearchCell(true);
  OvTableViewController::viewDidLoad();
  streamingError_ = makeErrorLabel(this);
  streamingError_->setObjectName(QStringLiteral("oErrorLabel"));
  // A row's height under the last song, with a small grey spinner in its middle.
  footerSpinner_ = new QWidget(this);
  footerSpinner_->setObjectName(QStringLiteral("footerSpinner"));
  footerSpinner_->setFixedHeight(kFooterSpinnerHeight);
  auto* spinning = new ui::BusyIndicator(footerSpinner_);
  spinning->setFixedSize(kFooterSpinnerSide, kFooterSpinnerSide);
  spinning->setColor(ui::Appearance::sectionText());
  auto* centred = new QVBoxLayout(footerSpinner_);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addWidget(spinning, 0, Qt::AlignCenter);
  footerSpinner_->hide();
  if (const auto* look = streamingSongRowLook())
    tableView()->registerRenderer(look->kind, look->makeRenderer(tableView()->view()->viewport()));
  QScrollBar* bar = tableView()->view()->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { pageIfAtEnd(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this] { pageIfAtEnd(); });
  if (isStreamingSource(deviceType()) && pagesStreamingSongs()) startStreaming();
}

// ---- Streaming sources ------------------------------------------------------------------------

const std::vector<std::shared_ptr<SpotifySongListModel>>& OvMusicListViewController::streamingSongs() const {
  static const std::vector<std::shared_ptr<SpotifySongListModel>> none;
  return songPaging_ && isStreamingSource(deviceType()) ? songPaging_->tiles() : none;
}

void OvMusicListViewController::startStreaming() {
  // Each list pages on its own from the first page, so a list opened later never starts from
  // where another one stopped.
  songPaging_ = std::make_unique<StreamingSongPaging>(streamingSongSource(deviceType()), pager_);
  songPaging_->setChanged([this] { streamingChanged(); });
  // Signed out: no request. Asked first, so the label never tells of a failure before anything
  // was asked.
  songPaging_->start();
  streamingChanged();
}

bool OvMusicListViewController::isFooterSpinnerShown() const {
  return footerSpinner_ && tableView()->view()->footerView() == footerSpinner_;
}

void OvMusicListViewController::streamingChanged() {
  if (!songPaging_) return;
  const bool empty = songPaging_->tiles().empty();
  // Offline or refused, the label says what the service said; a session that ran out (401) too,
  // which would otherwise leave the list empty with no word why. Signed out, nothing was asked,
  // and an empty library is an empty list: neither has words.
  QString text = songPaging_->errorText();
  // A first page whose transfer failed would otherwise leave a blank screen with no word of the
  // failure: the list says the network did not answer, and the next layout asks again.
  if (text.isEmpty() && songPaging_->isAvailable() && !pager_.inFlight() && !pager_.noMore())
    text = ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  streamingError_->setText(text);
  streamingError_->setVisible(empty && !text.isEmpty() && !pager_.inFlight());
  reloadData();
  placeStreamingViews();
  // A page that did not fill the screen leaves its last row on show: the next follows.
  QPointer<OvMusicListViewController> guard(this);
  pageCall_.schedule(std::chrono::milliseconds(0), [guard] {
    if (guard) guard->pageIfAtEnd();
  });
}

void OvMusicListViewController::placeStreamingViews() {
  if (!streamingError_) return;
  const QRect area = tableView()->geometry();
  streamingError_->setGeometry(area.adjusted(16, 0, -16, 0));
  streamingError_->raise();
  const bool spinner = isStreamingSource(deviceType()) && pager_.inFlight() && !streamingSongs().empty();
  tableView()->view()->setFooterView(spinner ? footerSpinner_ : nullptr);
}

void OvMusicListViewController::pageIfAtEnd() {
  if (!songPaging_ || !isStreamingSource(deviceType()) || !songPaging_->isAvailable()) return;
  const int count = int(streamingSongs().size());
  if (count == 0) return pager_.willDisplay(0, 0);
  // Only the table's own last row counts: before a reload shows a new page, the table still
  // ends at the previous one, which is not the list's last.
  QAbstractItemView* view = tableView()->view();
  const QModelIndex last = tableView()->model()->indexFor({0, count - 1});
  if (!last.isValid()) return;
  const QRect rect = view->visualRect(last);
  if (rect.isValid() && rect.top() < view->viewport()->height()) pager_.willDisplay(count - 1, count);
  placeStreamingViews();
}

bool OvMusicListViewController::eventFilter(QObject* watched, QEvent* event) {
  const bool handled = OvTableViewController::eventFilter(watched, event);
  if (watched == tableView() && event->type() == QEvent::Resize) {
    placeStreamingViews();
    pageIfAtEnd();
  }
  return handled;
}

bool OvMusicListViewController::isEmptyDataSource() const {
  if (isStreamingSource(deviceType())) return streamingSongs().empty();
  return OvTableViewController::isEmptyDataSource();
}

int OvMusicListViewController::numberOfSections() const {
  return isStreamingSource(deviceType()) ? 1 : OvTableViewController::numberOfSections();
}

int OvMusicListViewController::numberOfRows(int section) const {
  if (isStreamingSource(deviceType())) return section == 0 ? int(streamingSongs().size()) : 0;
  return OvTableViewController::numberOfRows(section);
}

QString OvMusicListViewController::cellKind(ui::IndexPath path) const {
  if (!isStreamingSource(deviceType())) return OvTableViewController::cellKind(path);
  const auto* look = streamingSongRowLook();
  return look ? look->kind : QStringLiteral("SongCell");
}

double OvMusicListViewController::heightForRowAtIndexPath(ui::IndexPath) const {
  if (isStreamingSource(deviceType())) return kStreamingRowHeight;
  return mediacell::SongCellRenderer::kHeight;
}

QVariant OvMusicListViewController::cellData(ui::IndexPath path) const {
  if (!isStreamingSource(deviceType())) return OvTableViewController::cellData(path);
  const auto& songs = streamingSongs();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= songs.size()) return {};
  const auto& song = songs[size_t(path.row)];
  auto& player = shell::listPlayManager();
  auto playing = shell::listPlayingItem();
  // The remote player's Spotify track marks only while it plays.
  const bool isPlaying = playing && playing->assetURL().isValid() && playing->assetURL() == song->assetURL() &&
                         (deviceType() != 5 || player.isPlaying());
  if (const auto* look = streamingSongRowLook()) return look->fill(*song, deviceType(), isPlaying);
  mediacell::SongCellData data;
  data.item = song;
  data.showArtwork = true;
  data.info = QString::fromStdString(song->spotifyArtistName.value_or("")) + QStringLiteral(" / ") +
              QString::fromStdString(song->spotifyAlbumName.value_or(""));
  data.playing = isPlaying;
  return QVariant::fromValue(data);
}

void OvMusicListViewController::didSelectRow(ui::IndexPath path) {
  if (!isStreamingSource(deviceType())) return OvTableViewController::didSelectRow(path);
  tableView()->view()->clearSelection();
  const auto& songs = streamingSongs();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= songs.size()) return;
  const std::shared_ptr<SpotifySongListModel> song = songs[size_t(path.row)];
  if (deviceType() == 6 && !song->appleMusicPlayParams) {
    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_UNAVAILABLE_MESSAGE"), QString(),
                                      ui::Strings::ids("IDS_BTN_OK"), QString(), {});
    return;
  }
  playMusicWithMediaItems({song}, song, shell::listPlayManager().prefPlayMode());
  reloadData();
}

void OvMusicListViewController::updateDataSource() {
  if (!query()) return;
  query()->loadSongsWithFilter(filter() ? *filter() : BaseMediaQueryFilter());
  if (checkBoxFor(viewType(), vcMode()) == CheckBox::PlaylistRemoval && removed_.size() != query()->mediaItemCount())
    removed_.assign(size_t(query()->mediaItemCount()), false);
}

std::optional<uint64_t> OvMusicListViewController::itemIndexOf(ui::IndexPath path) const {
  return shell::listlayout::itemIndexAt(query(), optionSection(), path);
}

bool OvMusicListViewController::isMemberRemoved(size_t index) const { return index < removed_.size() && removed_[index]; }

void OvMusicListViewController::updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) {
  mediacell::SongCellData data;
  data.item = mediaItem;
  data.showArtwork = true;
  data.indexTitlesHidden = false;
  const RowLook look = rowLookFor(viewType(), vcMode());
  data.checkBox = look.checkBox;
  const std::string url = urlOf(mediaItem);
  switch (checkBoxFor(viewType(), vcMode())) {
    case CheckBox::AddSongs: {
      auto& editor = playlists::playlistEditor();
      data.checkOn = editor.isSelectedPath(url);
      data.checkEnabled = !editor.existPath(url);
      break;
    }
    case CheckBox::PlaylistRemoval: {
      const auto index = itemIndexOf(path);
      data.checkOn = index && isMemberRemoved(size_t(*index));
      break;
    }
    case CheckBox::DeleteFiles:
      data.checkOn = shell::listDocumentEditor().isSelectedPath(url);
      break;
    case CheckBox::QuickLocation: {
      auto editing = shell::QuickFunctionStore::sharedManager().editingItem();
      data.checkOn = editing && editing->isSelectedMediaItem(mediaItem);
      break;
    }
    case CheckBox::None:
      break;
  }
  if (look.playingMark && mediaItem && mediaItem->assetURL().isValid()) {
    auto playing = shell::listPlayingItem();
    data.playing = playing && playing->assetURL() == mediaItem->assetURL();
  }
  data.indexTitlesHidden = look.indexGapHidden;
  cell = QVariant::fromValue(data);
}

bool OvMusicListViewController::isRowEnabled(ui::IndexPath path) const {
  if (optionSection().isOptionRow(path) || checkBoxFor(viewType(), vcMode()) != CheckBox::AddSongs) return true;
  // A song the playlist holds already is shown but cannot be chosen again.
  auto* self = const_cast<OvMusicListViewController*>(this);
  return !playlists::playlistEditor().existPath(urlOf(self->mediaItemAtIndexPath(path)));
}

void OvMusicListViewController::didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) {
  if (!mediaItem) return;
  const std::string url = urlOf(mediaItem);
  switch (tapFor(viewType(), vcMode())) {
    case Tap::Nothing:
      return;
    case Tap::ToggleAddSong: {
      auto& editor = playlists::playlistEditor();
      if (editor.existPath(url)) return;
      editor.selectPlaylistMember(url, mediaItem->playbackDuration(), deviceType());
      reloadData();
      return;
    }
    case Tap::TogglePlaylistRemoval:
      if (auto index = itemIndexOf(path)) togglePlaylistRemoval(size_t(*index), mediaItem);
      return;
    case Tap::ToggleDeleteFile:
      shell::listDocumentEditor().selectDeleteFile(url, deviceType());
      reloadData();
      tellContainerCheckCount();
      return;
    case Tap::ToggleQuickLocation:
      if (auto editing = shell::QuickFunctionStore::sharedManager().editingItem()) {
        editing->selectMediaItem(mediaItem, deviceType());
        reloadData();
      }
      return;
    case Tap::Play:
      break;
  }
  if (!query()) return;
  playMusicWithMediaItems(query()->allMediaItems(), mediaItem, shell::listPlayManager().prefPlayMode());
}

void OvMusicListViewController::togglePlaylistRemoval(size_t index, const Item& mediaItem) {
  auto& editor = playlists::playlistEditor();
  const auto id = playlistID();
  if (!query() || !id || !editor.edittingPlaylistItem() || editor.edittingPlaylistItem()->itemID != *id) return;
  if (index >= removed_.size()) return;
  // The edit holds the members not ticked, in playlist order: the row's member is at the
  // number of rows before it that still hold theirs. Rows stand for members one to one
  // here: the list was read from the members when the edit opened.
  size_t member = 0;
  for (size_t i = 0; i < index; ++i) member += removed_[i] ? 0 : 1;
  const std::string url = urlOf(mediaItem);
  if (!removed_[index]) {
    const auto keys = memberKeys(editor);
    if (member >= keys.size() || keys[member] != editor.storedMemberPath(url)) return;
    if (!removeMemberAt(editor, member)) return;
    removed_[index] = true;
  } else {
    // Back where it was, not at the end.
    editor.addPlaylistMember(url, mediaItem->playbackDuration(), deviceType());
    editor.moveSongAtIndex(editor.selectCount() - 1, member);
    removed_[index] = false;
  }
  reloadData();
}

bool OvMusicListViewController::canMoveRow(ui::IndexPath path) const {
  return canMoveRows(viewType()) && !optionSection().isOptionRow(path);
}

void OvMusicListViewController::keepEdit() {
  if (viewType() == ViewTypePlaylistSortSong) playlists::playlistEditor().finishPlaylistEdit();
}

void OvMusicListViewController::moveRow(ui::IndexPath from, ui::IndexPath to) {
  if (!canMoveRow(from) || !query()) return;
  const auto a = itemIndexOf(from), b = itemIndexOf(to);
  if (!a || !b || *a == *b) return;
  auto& editor = playlists::playlistEditor();
  std::vector<std::string> rowKeys;
  for (const auto& item : query()->allMediaItems()) rowKeys.push_back(editor.storedMemberPath(urlOf(item)));
  const auto members = memberIndexesOfRows(memberKeys(editor), rowKeys);
  if (*a >= members.size() || *b >= members.size() || members[*a] == SIZE_MAX || members[*b] == SIZE_MAX) return;
  // The edit and the rows move together, so the rows keep showing what will be written.
  editor.moveSongAtIndex(members[*a], members[*b]);
  query()->moveMediaItemAtIndex(*a, *b);
}

std::vector<ui::EditAction> OvMusicListViewController::editActionsForItem(ui::IndexPath path,
                                                                          const Item& mediaItem) const {
  if (!mediaItem || !hasDeleteStyle(viewType()) || !isEditingCellAtIndexPath(path)) return {};
  return {{ui::Strings::ids("IDS_BTN_EDIT"), false}};
}

void OvMusicListViewController::commitEditActionForItem(ui::IndexPath path, int, const Item&) {
  commitEditingAtIndexPath(path);
}

bool OvMusicListViewController::isEditingCellAtIndexPath(ui::IndexPath path) const {
  return isEditingRow(viewType(), vcMode(), deviceType(), optionSection().isOptionRow(path));
}

void OvMusicListViewController::commitEditingAtIndexPath(ui::IndexPath path) {
  // Song menus are the imported files' alone.
  if (deviceType() != 1 || !isEditingCellAtIndexPath(path) || !hasDeleteStyle(viewType())) return;
  const Item item = mediaItemAtIndexPath(path);
  const auto index = itemIndexOf(path);
  if (!item || !index) return;
  if (songMenuFor(viewType()) == SongMenu::PlaylistSong)
    showPlaylistSongMenu(item, size_t(*index));
  else
    showSongMenu(item);
}

void OvMusicListViewController::showPlaylistSongMenu(const Item& mediaItem, size_t row) {
  QPointer<OvMusicListViewController> guard(this);
  SingleSelectDialogView::showWithTitle(
      QString::fromStdString(mediaItem->title().value_or("")),
      {ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETEPLAYLISTSONG")},
      [guard, mediaItem, row](DialogBaseView& dialog, int64_t index) {
        dialog.dismissWithAnimated(true);
        if (index != 0) return;
        OKCancelDialogView::showWithTitle(
            ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_CONFIRM_DELETEPLAYLISTSONG"), QString(),
            ui::Strings::ids("IDS_BTN_DELETE"), ui::Strings::ids("IDS_BTN_CANCEL"),
            [guard, mediaItem, row](DialogBaseView& confirm, int64_t answer) {
              if (answer == confirm.cancelButtonIndex() || !guard) return;
              guard->removeFromPlaylist(mediaItem, row);
              guard->updateDataSource();
              guard->reloadData();
            });
      },
      {0});
}

bool OvMusicListViewController::removeFromPlaylist(const Item& mediaItem, size_t row) {
  const auto id = playlistID();
  auto& editor = playlists::playlistEditor();
  if (!id || !query() || !editor.startEdittingWithPlaylistID(*id)) return false;
  // By the member the row shows: the same song twice, or a member whose song is gone, would
  // otherwise take the wrong one, and a toggle could add it instead.
  std::vector<std::string> rowKeys;
  for (const auto& item : query()->allMediaItems()) rowKeys.push_back(editor.storedMemberPath(urlOf(item)));
  const auto members = memberIndexesOfRows(memberKeys(editor), rowKeys);
  if (row >= members.size() || members[row] == SIZE_MAX || rowKeys[row] != editor.storedMemberPath(urlOf(mediaItem)))
    return false;
  return removeMemberAt(editor, members[row]) && editor.finishPlaylistEdit();
}

void OvMusicListViewController::showSongMenu(const Item& mediaItem) {
  QPointer<OvMusicListViewController> guard(this);
  EditSongDialogView::showWithSongName(
      QString::fromStdString(mediaItem->title().value_or("")), mediaItem->favorite() >= 1,
      [guard, mediaItem](DialogBaseView&, int64_t index) {
        if (!guard) return;
        const auto action = songMenuAction(index);
        if (!action) return;
        switch (*action) {
          case SongMenuAction::AddToPlaylist:
            playlists::playlistEditor().startAddingSongWithPath(urlOf(mediaItem), mediaItem->playbackDuration(),
                                                                guard->deviceType());
            guard->presentAddPlaylistVC();
            break;
          case SongMenuAction::Delete:
            guard->showDeleteSongDialogWithMediaItem(mediaItem);
            break;
          case SongMenuAction::Favorite:
            guard->changeFavorite(mediaItem);
            break;
          case SongMenuAction::PlayNext:
            shell::listPlayManager().insertSongAtTopIndex(mediaItem);
            break;
        }
      });
}

void OvMusicListViewController::showDeleteSongDialogWithMediaItem(const Item& mediaItem) {
  QPointer<OvMusicListViewController> guard(this);
  OKCancelDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_DIALOG_DELETESONG_TITLE"), QString(), ui::Strings::ids("IDS_BTN_DELETE"),
      ui::Strings::ids("IDS_BTN_CANCEL"), [guard, mediaItem](DialogBaseView& dialog, int64_t index) {
        if (index == dialog.cancelButtonIndex() || !guard) return;
        // A song of the play list keeps its file: it would go from under the player.
        for (const auto& queued : shell::listPlayManager().playingMediaItems()) {
          if (queued && queued->assetURL() == mediaItem->assetURL()) {
            showFailed();
            return;
          }
        }
        auto& editor = shell::listDocumentEditor();
        const std::string url = urlOf(mediaItem);
        // Deleted on its own: the edit list's ticks are the user's and stay.
        if (editor.deleteFromDocumentFilePaths({url}) == 0)
          editor.removeDeleteFile(url);
        else
          showFailed();
        guard->updateDataSource();
        guard->reloadData();
      });
}

void OvMusicListViewController::changeFavorite(const Item& mediaItem) {
  if (!mediaItem) return;
  shell::listDocumentLibrary().reloadWithDatas({mediaItem->assetURL().path()}, !(mediaItem->favorite() >= 1));
  reloadKeepingOffset();
}

void OvMusicListViewController::reloadKeepingOffset() {
  QScrollBar* bar = tableView()->view()->verticalScrollBar();
  const int y = bar->value();
  updateDataSource();
  reloadData();
  QPointer<OvMusicListViewController> guard(this);
  // After the reload the table scrolled to where its rows begin: it goes back.
  restoreCall_.schedule(std::chrono::milliseconds(0), [guard, y] {
    if (guard) guard->tableView()->view()->verticalScrollBar()->setValue(y);
  });
}

void OvMusicListViewController::didSelectPlay() {
  if (query()) playMusicWithMediaItems(query()->allMediaItems(), nullptr, 0);
}

void OvMusicListViewController::didSelectShuffle() {
  if (query()) playMusicWithMediaItems(query()->allMediaItems(), nullptr, 1);
}

void OvMusicListViewController::didSelectEdit() {
  const auto id = playlistID();
  if (deviceType() != 1 || viewType() != ViewTypePlaylistMusicList || !id) return;
  QString title = mediaItem() ? QString::fromStdString(mediaItem()->playlistTitle().value_or("")) : QString();
  if (title.isEmpty() && container()) title = container()->headerTitle();
  QPointer<OvMusicListViewController> guard(this);
  playlists::MenuHooks hooks;
  hooks.renamed = [guard](const QString& name) {
    if (!guard) return;
    if (auto* c = guard->container()) c->setHeaderTitle(name);
    if (guard->mediaItem()) guard->mediaItem()->setPlaylistTitle(name.toStdString());
  };
  hooks.deleted = [guard] {
    if (guard && guard->navStack()) guard->navStack()->pop(true);
  };
  hooks.finished = [guard] {
    if (!guard) return;
    guard->updateDataSource();
    guard->reloadData();
  };
  playlists::showPlaylistMenu(*this, *id, title, deviceType(), vcMode(), std::move(hooks));
}

shell::ListContainerViewController* OvMusicListViewController::container() const {
  for (QObject* p = parent(); p; p = p->parent())
    if (auto* c = qobject_cast<shell::ListContainerViewController*>(p)) return c;
  return nullptr;
}

void OvMusicListViewController::tellContainerCheckCount() {
  // The container's edit button is enabled while a file is chosen.
  if (auto* c = container()) shell::updateNavigationButtons(*c);
}

void OvMusicListViewController::ListReloaded(const platform::Notification& notification) {
  // A picker's source is its own: the lists beneath it keep theirs.
  if (!shell::framescope::concerns(*this, notification.object)) return;
  auto value = notification.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
  if (value == notification.userInfo.end()) return;
  // The base's setter ends a search, makes the query anew, loads it and reloads.
  const int64_t before = deviceType();
  OvTableViewController::setDeviceType(value->second.toInt(0));
  if (isStreamingSource(deviceType()) && pagesStreamingSongs() && (deviceType() != before || !songPaging_))
    startStreaming();
  if (!isStreamingSource(deviceType()) && streamingError_) {
    streamingError_->hide();
    tableView()->view()->setFooterView(nullptr);
  }
}

}  // namespace screens
