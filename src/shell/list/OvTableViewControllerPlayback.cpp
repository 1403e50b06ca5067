// OvTableViewController: playing from the list, the mini player under it and the quick
// functions' actions.
#include "shell/list/OvTableViewController.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "extras/alarm/SelectAlermMusic.h"
#include "extras/quick/QuickFunctionNotifications.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/FormFactor.h"
#include "shell/ShellServices.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "ui/controls/TickerLabel.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

namespace shell {

// ---- Playback ------------------------------------------------------------------------------------

void OvTableViewController::playMusicWithMediaItems(const ItemList& items, const Item& startMediaItem,
                                                    int64_t playMode) {
  playMusicWithMediaItems(items, startMediaItem, playMode, listPlayManager().prefRepeatMode());
}

void OvTableViewController::playMusicWithMediaItems(const ItemList& items, const Item& startMediaItem,
                                                    int64_t playMode, int64_t repeatMode) {
  if (vcMode() == VCModeAlarmSong) {
    if (startMediaItem && startMediaItem->assetURL().isValid()) SelectAlermMusic::sharedInstance().selectMusic(startMediaItem);
    return;
  }
  MusicPlayManager& player = listPlayManager();
  auto alert = [](const char* key) { ApplicationHooks::current().showAlert(ui::Strings::ids(key).toStdString()); };
  if (player.isProccessing()) {
    alert("IDS_LBL_DIALOG_CANTPLAYMUSIC_FOR_POSTACTION_TO_DLNA");
    return;
  }
  if (startMediaItem && !startMediaItem->assetURL().isValid()) {
    alert("IDS_ERROR_DRMFILE");
    return;
  }
  platform::Error error;
  if (!player.playWithMode(playMode, repeatMode, items, startMediaItem, &error)) {
    alert("IDS_LBL_MUSICPLAY_ERROR");
    return;
  }
  transitionToPlayScreen();
}

// ---- Mini player ---------------------------------------------------------------------------------

bool OvTableViewController::bottomViewHiddenForCurrentItem(const Item& item) const {
  if (!item) return true;
  if (listlayout::viewTypeHidesMiniPlayer(viewType())) return true;
  if (vcMode() == VCModeAddSong || vcMode() == VCModeQuickLocation) return true;
  const int64_t source = OVUtility::deviceTypeOfMediaItem(item.get());
  if (source == 6 && platform::UserDefaults::standard().stringForKey(MusicPlayManager::kAppleMusicUserTokenKey).empty())
    return true;
  if (source == 5) {
    auto spotify = OvSpotifyRemoteManager::sharedManager();
    if (!spotify || !spotify->isLoggedIn()) return true;
  }
  return false;
}

void OvTableViewController::updateSongInfoBar() {
  if (!viewLoaded_) return;
  MusicPlayManager& player = listPlayManager();
  const Item item = player.selectedMediaItem();
  updatePlayPauseButtonImage();
  if (bottomViewHiddenForCurrentItem(item))
    hideBottomView();
  else
    showBottomView();
}

void OvTableViewController::showBottomView() {
  bottomShown_ = true;
  // Made the first time it shows (most lists never show it, and each of its widgets costs a
  // polish as the list opens), but not in a window that was shown and is hidden now: one being
  // closed has its children half gone, and Qt fails on a widget made in it. It is made when
  // the window shows again.
  const QWidget* w = window();
  if (!bottomSongView_ && !w->isVisible() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
  bottomSongView()->show();
  titleTicker_->setFont(ui::TypeScale::font(14, true));
  deviceTicker_->setFont(ui::TypeScale::font(14));
  titleTicker_->setTextColor(palette().color(QPalette::WindowText));
  deviceTicker_->setTextColor(palette().color(QPalette::WindowText));
  updateSongInfo();
}

void OvTableViewController::hideBottomView() {
  if (bottomSongView_) bottomSongView_->hide();
  bottomShown_ = false;
}

void OvTableViewController::updateSongInfo() {
  const Item item = listPlayManager().selectedMediaItem();
  if (!item) return;
  titleTicker_->setText(QString::fromStdString(item->title().value_or(std::string())));
  const auto source = ListViewDefine::displayNameOfDeviceType(OVUtility::deviceTypeOfMediaItem(item.get()));
  deviceTicker_->setText(QStringLiteral("[%1]").arg(QString::fromStdString(source.value_or(std::string()))));
  const bool pad = isPad();
  artworkView_->setVisible(pad);
  artworkBtn_->setVisible(pad);
  // The wide layout shows the artwork beside the texts.
  if (pad) updateArtwork(false);
}

void OvTableViewController::updateArtwork(bool afterLoad) {
  const Item item = listPlayManager().selectedMediaItem();
  if (!item) return;
  const double side = kArtworkSide * devicePixelRatioF();
  ArtworkImageCacheManager& cache = ArtworkImageCacheManager::sharedManager();
  auto image = cache.cacheImageWithMediaItem(*item, side, side);
  // Never decoded here: the cache's queue loads it and reports (a report answers once).
  if (!image && !afterLoad)
    artworkIdentifier_ = cache.asyncLoadImageWithMediaItem(item, side, side, platform::kOperationQueuePriorityHigh);
  QPixmap pixmap;
  if (image) {
    QImage qimage(image->pixels().data(), int(image->width()), int(image->height()), int(image->width() * 4),
                  QImage::Format_RGBA8888);
    pixmap = QPixmap::fromImage(qimage.copy());
  }
  artworkView_->setPixmap(pixmap.isNull() ? ui::ImageStore::named(QStringLiteral("noimage_s"),
                                                                   QSize(kArtworkSide, kArtworkSide),
                                                                   devicePixelRatioF())
                                          : pixmap);
}

void OvTableViewController::updatePlayPauseButtonImage() { setPlayPauseImage(listPlayManager().isPlaying()); }

void OvTableViewController::showPlayPauseImage() {
  if (!playBtn_ || playPauseImage_.isEmpty()) return;
  // Held down, the button shows the highlighted form of its image.
  QString image = playPauseImage_;
  if (playBtn_->isDown()) image.replace(QStringLiteral("_off"), QStringLiteral("_on"));
  playBtn_->setProperty("imageName", image);
  playBtn_->setIcon(QIcon(ui::ImageStore::named(image, {32, 32}, devicePixelRatioF())));
}

void OvTableViewController::playingDidChange() {
  updatePlayPauseButtonImage();
  // A song that plays again after its queue played out is marked again (listPlayingItem): the
  // rows are painted anew.
  if (viewLoaded_ && table_) table_->view()->viewport()->update();
}

void OvTableViewController::setPlayPauseImage(bool stop) {
  if (!viewLoaded_) return;
  playPauseImage_ = stop ? QStringLiteral("btn_playback_stop_off") : QStringLiteral("btn_playback_play_off");
  showPlayPauseImage();
}

void OvTableViewController::playAndPause() {
  MusicPlayManager& player = listPlayManager();
  // The button turns first: a renderer or a stream answers the call before it plays.
  if (player.isPlaying()) {
    setPlayPauseImage(false);
    player.pause();
  } else {
    setPlayPauseImage(true);
    // A start refused at once leaves nothing playing: the stop image would say otherwise.
    if (!player.play()) updatePlayPauseButtonImage();
  }
}

void OvTableViewController::playNext() {
  MusicPlayManager& player = listPlayManager();
  if (player.goForward()) return;
  // With repeat all a failed step changes nothing; otherwise the bar rests at the song's start.
  if (player.repeatMode() == 2) return;
  player.pause();
  player.seekTo(0);
  updatePlayPauseButtonImage();
}

void OvTableViewController::transitionToPlayScreen() {
  if (auto* stack = qobject_cast<TabContentsNavigationController*>(navStack())) stack->showMusicView();
}

// ---- Quick functions -----------------------------------------------------------------------------

void OvTableViewController::showQuickFunctionDialog(const char* titleKey) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids(titleKey), QString(), ui::Strings::ids("IDS_BTN_OK"), QString(),
                                    [](DialogBaseView&, int64_t) {});
}

void OvTableViewController::quickFunctionActionNotification(const platform::Notification& notification) {
  auto found = notification.userObjects.find(OvQuickFunctionItemKey);
  if (found == notification.userObjects.end()) return;
  const auto* held = std::any_cast<std::shared_ptr<QuickFunction>>(&found->second);
  if (!held || !*held) return;
  const std::shared_ptr<QuickFunction> item = *held;
  const platform::UserObjects userObjects{{OvQuickFunctionItemKey, item}};
  auto& center = platform::NotificationCenter::defaultCenter();
  MusicPlayManager& player = listPlayManager();
  switch (item->actionType()) {
    case QuickFunction::ActionOpenLocation:
      center.post(OvQuickFunctionOpenLocationNotification, nullptr, {}, userObjects);
      break;
    case QuickFunction::ActionPlay: {
      // The switches go on the player even when no song is left: only playback stays untouched.
      const ItemList songs = item->acceptMusicPlayer(player);
      if (songs.empty()) {
        showQuickFunctionDialog("IDS_LBL_HOME_QUICK_DELET_MUSIC");
        break;
      }
      player.stop();
      player.seekTo(0);
      // The switches were applied above, so the modes are read after them.
      playMusicWithMediaItems(songs, nullptr, player.prefPlayMode(), player.prefRepeatMode());
      // The stored location opens behind the playing songs; the call holds the item, not this list.
      ui::Scheduler::main().callAfter(std::chrono::milliseconds(100), [userObjects] {
        platform::NotificationCenter::defaultCenter().post(OvQuickFunctionOpenLocationNotification, nullptr, {},
                                                           userObjects);
      });
      break;
    }
    case QuickFunction::ActionPlayNext: {
      const ItemList songs = item->allMediaItems();
      if (songs.empty()) {
        showQuickFunctionDialog("IDS_LBL_HOME_QUICK_DELET_MUSIC");
        break;
      }
      if (player.playListCount() == 0) {
        showQuickFunctionDialog("IDS_LBL_HOME_QUICK_NOT_ADD_NEXTPLAY");
        break;
      }
      // Each goes right behind the playing song, so the last is inserted first.
      for (auto it = songs.rbegin(); it != songs.rend(); ++it) player.insertSongAtTopIndex(*it);
      showQuickFunctionDialog("IDS_LBL_QUICK_SETTING_MESSAGE_NEXTPLAY");
      break;
    }
    default:
      break;
  }
}

}  // namespace shell
