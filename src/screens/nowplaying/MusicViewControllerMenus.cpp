// The now-playing screen's menus, quick-play button, sharing and the settings screens it opens.
#include <QImage>
#include <algorithm>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include "extras/quick/OvQuickPlayManager.h"
#include "library/build/DocumentDataManager.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/playlist/PlaylistEditManager.h"
#include "library/util/OVUtility.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/dialogs/ShareDialogView.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/MusicViewParts.h"
#include "screens/nowplaying/NowPlayingMenus.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "screens/nowplaying/ShareText.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/SplitViewController.h"
#include "ui/dialogs/ActionSheet.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

using namespace nowplaying;

// With nothing selected this gives DeviceTypeNone, so callers that build menus or judge quick play
// need no null check of their own.
int64_t MusicViewController::currentSource() const {
  auto item = manager_.selectedMediaItem();
  return item ? int64_t(OVUtility::deviceTypeOfMediaItem(item.get())) : int64_t(DeviceTypeNone);
}

// The sheet's actions are made in the order of the entries, so the index the handler receives
// addresses both lists. The anchor wins over the given point, and with neither the menu opens at
// (100, 100) of this screen. The returned menu deletes itself on closing, so a caller must not use
// a plain pointer to it after that.
QMenu* MusicViewController::buildMenu(const std::vector<MenuEntry>& entries, QWidget* anchor, std::optional<QPoint> at) {
  std::vector<ui::ActionSheet::Action> actions;
  for (const MenuEntry& e : entries) actions.push_back({ui::Strings::ids(e.titleKey), e.enabled});
  // The menu names the song playing when it opens and acts on that song, whatever plays by
  // the time an entry is chosen.
  MenuTarget target{manager_.selectedMediaItem(), isFavorite_, currentSource()};
  // The choice comes after this method has returned, when the caller's entry list may be gone and
  // the screen itself destroyed. So the handler owns copies of the entries and the target, and
  // reaches the screen through a pointer that turns null with it.
  QPointer<MusicViewController> self(this);
  ui::ActionSheet sheet(target.item ? qs(shownText(target.item->title().value_or(std::string()))) : QString(),
                        std::move(actions), [self, entries, target](int index) {
                          // The sign is tested before the cast, because -1 as a size_t would be a
                          // huge number. A disabled entry runs nothing even if its index arrives
                          // here.
                          if (self && index >= 0 && size_t(index) < entries.size() && entries[size_t(index)].enabled)
                            self->runMenuAction(entries[size_t(index)].action, target);
                        });
  // The sheet is a local and ends with this method, while the menu stays open; hence the menu has
  // to free itself on closing.
  QMenu* menu = sheet.buildMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  lastMenu_ = menu;
  // Under the anchor, its right edges lined up, and kept inside the window: the settings
  // button sits at the window's right edge.
  const QSize size = menu->sizeHint();
  // For a button 32 wide and a menu 200 wide the offset is 32 - 200 = -168, so the menu spreads to
  // the left from the button's right edge and starts just below it.
  QPoint where = anchor ? anchor->mapToGlobal(QPoint(anchor->width() - size.width(), anchor->height()))
                        : at.value_or(mapToGlobal(QPoint(100, 100)));
  // In a window 400 wide at global x 0, area.right() is 399, so a menu 200 wide may start between
  // 0 and 399 + 1 - 200 = 200. The inner std::max matters when the menu is larger than the window:
  // std::clamp requires an upper bound no lower than the lower one, and the menu then starts at
  // the window's left or top edge.
  const QRect area(window()->mapToGlobal(QPoint(0, 0)), window()->size());
  where.setX(std::clamp(where.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  where.setY(std::clamp(where.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  // popup() returns at once, unlike exec(), so the caller goes on while the menu is still open.
  menu->popup(where);
  return menu;
}

QMenu* MusicViewController::settingMode() {
  return buildMenu(settingMenuEntries(currentSource(), isFavorite_), settingBtn_);
}

QMenu* MusicViewController::showEditView() { return buildMenu(editMenuEntries(currentSource(), isFavorite_), nullptr); }

// The point is in global coordinates and becomes the menu's top left corner, unless the window's
// edges push it back.
QMenu* MusicViewController::showEditView(QPoint globalPos) {
  return buildMenu(editMenuEntries(currentSource(), isFavorite_), nullptr, globalPos);
}

// Favorite, playlist, share and playback setting work on what was captured when the menu opened.
// The other entries take no target, and the quick play setting reads the current source again when
// it runs.
void MusicViewController::runMenuAction(MenuAction action, const MenuTarget& target) {
  switch (action) {
    case MenuAction::Favorite: favoriteTapped(target.item, target.isFavorite); break;
    case MenuAction::AddToPlaylist: playlistTapped(target.item); break;
    case MenuAction::UpNext: showMusicTapped(); break;
    case MenuAction::Share: shareMusic(target.item); break;
    case MenuAction::PlaybackSetting: showPlaybackSetting(target.source); break;
    case MenuAction::EqualizerSetting: showEqualizerSetting(0); break;
    case MenuAction::SurroundSetting: showSurroundSetting(); break;
    case MenuAction::QuickPlaySetting: showQuickPlaySetting(); break;
    case MenuAction::Cancel: break;
  }
}

// ---- Entries --------------------------------------------------------------------------------------

bool MusicViewController::isPlayingItem(const MusicPlayManager::Item& item) {
  // Two objects can stand for the same song, for instance after its row was read again, so an
  // equal asset URL counts as well as the same pointer. A null item or an empty player gives
  // false.
  const auto playing = manager_.selectedMediaItem();
  return item && playing && (playing == item || playing->assetURL() == item->assetURL());
}

void MusicViewController::favoriteTapped() { favoriteTapped(manager_.selectedMediaItem(), isFavorite_); }

// The new state is the opposite of the one passed in, not of what the item holds now. A menu
// opened on a song that was no favorite therefore sets it to favorite, even if the state changed
// while the menu was open.
void MusicViewController::favoriteTapped(const MusicPlayManager::Item& item, bool wasFavorite) {
  if (!item || !item->assetURL().isValid()) return;
  const bool favorite = !wasFavorite;
  (library_ ? *library_ : DocumentDataManager::sharedManager()).reloadWithDatas({item->assetURL().path()}, favorite);
  // The item is a snapshot of its row: it carries the new state until it is reread.
  item->setFavorite(favorite ? 1 : 0);
  // The library and the item are updated for the chosen song, but the icon belongs to the one
  // playing. If song A's menu is used after song B has started, A changes and B's icon stays as it
  // was.
  if (!isPlayingItem(item)) return;
  isFavorite_ = favorite;
  updateFavoriteIcon();
}

void MusicViewController::playlistTapped() { playlistTapped(manager_.selectedMediaItem()); }

// Songs from a source other than DeviceTypeDocument are turned away without a message.
void MusicViewController::playlistTapped(const MusicPlayManager::Item& item) {
  if (!item || OVUtility::deviceTypeOfMediaItem(item.get()) != DeviceTypeDocument) return;
  // The song is handed to the playlist manager before the chooser opens, since the chooser itself
  // is told the source but not the song.
  PlaylistEditManager::sharedManager().startAddingSongWithPath(item->assetURL().string(), item->playbackDuration(),
                                                               DeviceTypeDocument);
  presentAddPlaylistVC(DeviceTypeDocument);
}

void MusicViewController::presentAddPlaylistVC(int64_t source) {
  auto* container = new shell::ListContainerViewController(ViewTypeAddPlaylist);
  container->setHeaderTitle(ui::Strings::ids("IDS_TABTITLE_PLAYLIST"));
  container->setDeviceType(source);
  // The bar stays: it carries the chooser's Cancel and Complete, without which the song is
  // never added.
  auto* stack = new shell::RotateNavigationController(container);
  present(stack);
}

void MusicViewController::showMusicTapped() {
  nextMusicDialog_ = NextMusicDialogView::showWithHandler(manager_, [](DialogBaseView&, int64_t) {});
}

// A null item gives a default ShareSong, and missing texts become empty strings. hasArtwork is
// left for shareMusic() to set, once it has looked for the image.
ShareSong MusicViewController::shareSong(const MusicPlayManager::Item& item) {
  ShareSong song;
  if (!item) return song;
  song.title = qs(item->title().value_or(std::string()));
  song.artist = qs(item->artist().value_or(std::string()));
  song.album = qs(item->albumTitle().value_or(std::string()));
  // Values read from the song itself come first. For a song neither read nor playing, the rate,
  // bit count and hiRes keep their defaults, because the engine's numbers would belong to another
  // song.
  if (item->isLoadedMetaData()) {
    song.hiRes = item->isHighReso();
    song.bitCount = item->bitCount();
    song.samplingRate = item->samplingRate();
  } else if (isPlayingItem(item)) {
    // Not read yet: the engine knows what it is decoding.
    song.samplingRate = manager_.selectedMediaItemSamplingrate();
    // Rate and bit count must both be filled in before the next line, which works out hiRes from
    // them.
    song.bitCount = manager_.selectedMediaItemBitCount();
    song.hiRes = OVUtility::isHighResoWithSamplingRate(song.samplingRate, int32_t(song.bitCount));
  }
  return song;
}

// The image cache is asked first, at the size artworkSide() gives for this item; the pixmap on
// screen is the fallback. A null image means there is nothing to share.
QImage MusicViewController::shareArtwork(const MusicPlayManager::Item& item) {
  if (!item) return {};
  const double side = artworkSide(item.get(), kArtworkPixels);
  if (auto image = ArtworkImageCacheManager::sharedManager().cacheImageWithMediaItem(*item, side, side))
    return mediacell::pixmapFromImage(*image, 1.0).toImage();
  // The shown artwork, unless it is the stand-in for none or another song's.
  if (!isPlayingItem(item)) return {};
  return noArtwork_ || artwork_.isNull() ? QImage() : artwork_.toImage();
}

void MusicViewController::shareMusic() { shareMusic(manager_.selectedMediaItem()); }

void MusicViewController::shareMusic(const MusicPlayManager::Item& item) {
  const SharePreferences prefs = SharePreferences::load();
  ShareSong song = shareSong(item);
  // The artwork is looked up just when the preferences want it, and hasArtwork has to be set
  // before the parts are collected, because collectShareParts() receives the song as it stands.
  QImage artwork = prefs.wants(5) ? shareArtwork(item) : QImage();
  song.hasArtwork = !artwork.isNull();
  const ShareContent content = shareContent(collectShareParts(song, prefs, ShareTexts::load()), prefs);
  // Finding an image is not enough for it to be shared: content.withArtwork has the last word, and
  // otherwise the dialog gets a null image.
  shareDialog_ = ShareDialogView::showWithText(content.text, content.withArtwork ? artwork : QImage());
}

// ---- Settings screens -----------------------------------------------------------------------------

void MusicViewController::present(ui::NavStack* stack) {
  // The search starts at the parent and stops at the first PresentationHost, so the innermost host
  // around this screen presents the stack.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* host = qobject_cast<ui::PresentationHost*>(w)) {
      host->present(stack, true);
      return;
    }
  }
  // Without a host nobody would take the stack, so it is freed here. Callers hand it over and must
  // not use it after present().
  stack->deleteLater();
}

// On a pad the list goes into the secondary side of an enclosing split view; everywhere else, and
// on a pad with no split view above, it is pushed on this screen's own stack.
void MusicViewController::showSettingsList(int64_t viewType, const QString& title, int64_t source) {
  shell::SplitViewController* split = nullptr;
  if (shell::isPad())
    for (QObject* p = parent(); p && !split; p = p->parent()) split = qobject_cast<shell::SplitViewController*>(p);
  auto* container = new shell::ListContainerViewController(viewType);
  container->setHeaderTitle(title);
  container->setDeviceType(source);
  container->setShowSuffleCell(false);
  if (split) {
    split->setSecondary(new shell::RotateNavigationController(container));
    return;
  }
  // The container was made without a parent, so if there is no stack to take it, it has to be
  // deleted here.
  if (ui::NavStack* stack = navStack())
    stack->push(container, true);
  else
    delete container;
}

// The source comes from the caller: the menu passes the one captured at its opening, a quick play
// tap the current one.
void MusicViewController::showPlaybackSetting(int64_t source) {
  showSettingsList(ViewTypeSettingsPlayback, ui::Strings::ids("IDS_LBL_PLAYBACK_SECTION"), source);
}

void MusicViewController::showQuickPlaySetting() {
  navigationItem().backTitle = QString();
  navigationItemChanged();
  showSettingsList(ViewTypeSettingsQuickPlay, ui::Strings::ids("IDS_LBL_MENU_QUICK_PLAY_SETTING"), currentSource());
}

void MusicViewController::showEqualizerSetting(int64_t equalizerType) {
  ui::Screen* screen = screens::createEqualizerScreen(equalizerType);
  present(new shell::RotateNavigationController(screen));
}

void MusicViewController::showSurroundSetting() {
  auto* container = new shell::ListContainerViewController(ViewTypeSurround);
  container->setHeaderTitle(ui::Strings::ids("IDS_LBL_SURROUND_TITLE"));
  present(new ui::NavStack(container));
}

// ---- Quick play -----------------------------------------------------------------------------------

OvQuickPlayManager& MusicViewController::quickPlay() {
  // The process's one manager: a second tap must know that the first switched up-sampling on,
  // also when now playing was closed in between. A screen over another controller (a test's)
  // keeps its own for its lifetime.
  if (OvQuickPlayManager* shared = OvQuickPlayManager::sharedManagerOver(manager_)) return *shared;
  // Made on first use and then kept, so that one tap's state is still known at the next.
  if (!ownQuickPlay_) ownQuickPlay_ = std::make_unique<OvQuickPlayManager>(manager_);
  return *ownQuickPlay_;
}

// The state is read afresh from the manager, so this must be called again after whatever could
// change the quick play type, its switch or the source.
void MusicViewController::updateQuickSettingBtn() {
  const OvQuickPlayManager& quick = quickPlay();
  const QuickPlayButtonState state = quickPlayButtonState(quick.quickPlayEnabled(), quick.currentQuickPlayType(),
                                                          isStreamingSource(currentSource()), quick.isQuickPlayON());
  quickPlayBtn_->setProperty("alpha", state.alpha);
  // Qt ignores setChecked() on a button that is not checkable, so this order matters.
  quickPlayBtn_->setCheckable(true);
  quickPlayBtn_->setChecked(state.selected);
  // The button's own colours, faded while it cannot act; a ring marks it on.
  const QPixmap face = ui::ImageStore::named(QStringLiteral("btn_quick_play"), QSize(28, 28));
  // A new pixmap has undefined contents, so it is cleared to transparent before the face is
  // painted over it at the wanted opacity.
  QPixmap shown(face.size());
  shown.fill(Qt::transparent);
  QPainter painter(&shown);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(state.alpha);
  painter.drawPixmap(0, 0, face);
  if (state.selected) {
    painter.setPen(QPen(Qt::white, 2));
    // The pen is 2 wide and centred on the outline. Drawn 1 pixel in on a 28-pixel face, the ring
    // covers 0 to 2 at the left and 26 to 28 at the right, so none of it is cut off.
    painter.drawEllipse(QRectF(shown.rect()).adjusted(1, 1, -1, -1));
  }
  // Painting has to be finished before the pixmap is copied into the icon.
  painter.end();
  quickPlayBtn_->setIcon(QIcon(shown));
  quickPlayBtn_->setIconSize(QSize(28, 28));
}

void MusicViewController::quickPlayAction() {
  OvQuickPlayManager& quick = quickPlay();
  // The type is read once, so that the decision and the notice after a toggle speak of the same
  // type. Whether quick play is on is asked after the toggle, because the notice depends on the
  // new state.
  const int64_t type = quick.currentQuickPlayType();
  const QuickPlayDecision decision =
      quickPlayDecision(quick.quickPlayEnabled(), type, isStreamingSource(currentSource()));
  switch (decision.step) {
    case QuickPlayStep::ShowQuickPlaySetting: showQuickPlaySetting(); break;
    case QuickPlayStep::Toggle:
      quick.toggleQuickPlay();
      if (quickPlayShowsDoPNotice(type, quick.isQuickPlayON()))
        OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_SETTING_DSDOVERPCM"), QString(),
                                          ui::Strings::ids("IDS_BTN_OK"), QString(), {});
      break;
    case QuickPlayStep::ShowEqualizer: showEqualizerSetting(decision.equalizerType); break;
    case QuickPlayStep::ShowSurroundSetting: showSurroundSetting(); break;
    case QuickPlayStep::ShowPlaybackSetting: showPlaybackSetting(currentSource()); break;
    case QuickPlayStep::ShowNextMusicList: showMusicTapped(); break;
    case QuickPlayStep::Nothing: break;
  }
  // Also after a tap that changed nothing: the click itself flipped the checkable button.
  updateQuickSettingBtn();
}

// The start of the press opens the settings; its end, with began false, must not open them a
// second time.
void MusicViewController::showQuickPlaySettingAction(bool began) {
  if (began) showQuickPlaySetting();
}
