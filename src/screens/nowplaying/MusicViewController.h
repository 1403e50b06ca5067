// The full-screen now-playing screen. It plays nothing itself: it reads the play controller
// and the output device, redraws when their notifications arrive, and hands every action back
// to the controller. It shows the artwork (or the information panel in its place), the song
// lines and breadcrumb, the source's format and rate beside the output's, the spectrum or the
// level meter, the seek bar, the transport, and the volume of the engine or of the network
// renderer; it closes when the queue ends (or the next time it is shown, when the end came
// while it was covered), on its close button, Escape, or a downward swipe.
//
// One class in three source files: MusicViewController.cpp (life cycle, observers, transport,
// volume and visualiser areas, menu), MusicViewControllerDisplay.cpp (song, artwork, lyrics,
// format and output), MusicViewControllerViews.cpp (the views and their layout).
#pragma once

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/NotificationCenter.h"
#include "screens/dialogs/ShareDialogView.h"
#include "screens/nowplaying/MusicViewLayout.h"
#include "screens/nowplaying/NextMusicDialogView.h"
#include "screens/nowplaying/NowPlayingMenus.h"
#include "screens/nowplaying/ShareText.h"
#include "screens/nowplaying/PlayMusicInfoView.h"
#include "shell/content/ContentScreen.h"

class BaseMediaItem;
class DLNAVolumeSlider;
class DocumentDataManager;
class MusicPlayManager;
class MusicPlaySeekView;
class OvQuickPlayManager;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class TickerLabel;
class VolumeView;

namespace meters {
class RateMeterView;
class VisualizerView;
}  // namespace meters
namespace nowplaying {
class BadgeLabel;
class FlipView;
class HeldSkipButtons;
}  // namespace nowplaying
namespace ui {
class NavStack;
class Scheduler;
}

class MusicViewController : public shell::ContentScreen, public PlayMusicInfoViewDelegate {
  Q_OBJECT
 public:
  static constexpr int kCloseTransitionMs = 280;
  static constexpr int kFlipMs = 500;
  static constexpr int kLyricsFadeMs = 300;
  // A downward drag closes the screen beyond this many points when mostly vertical.
  static constexpr int kSwipeCloseDistance = 10;

  explicit MusicViewController(MusicPlayManager& manager, QWidget* parent = nullptr, ui::Scheduler* scheduler = nullptr);
  ~MusicViewController() override;

  // ---- State ----------------------------------------------------------------------------------
  bool isVisibleScreenState() const { return visible_; }
  bool popView() const { return popView_; }
  bool closeVisualizer() const { return closeVisualizer_; }
  bool showInfo() const { return showInfo_; }
  // How far the information panel has turned in while a flip runs (0 the artwork flat, 1 the
  // panel flat); -1 with no flip running.
  double infoTurn() const;
  bool isFavorite() const { return isFavorite_; }
  uint64_t artworkIdentifier() const { return artworkIdentifier_; }
  const nowplaying::MusicViewGeometry& geometryInUse() const { return geometry_; }

  // ---- Actions --------------------------------------------------------------------------------
  void playAndPause();
  void goBack();
  void goForward();
  void switchPlayMode();
  void switchRepeatMode();
  void longPressGoBack(bool began);
  void longPressGoForward(bool began);
  void switchArtworkOrInfo();
  void showLyrics(bool animated = true);
  void closeLyrics(bool animated = true);
  void visulalizerSetting();
  void hideVisualizer();
  void showVisualizer();
  // The settings menu and the shorter edit menu (returned, shown). A right click (or the menu
  // key) on the artwork or on the information panel in its place opens the edit menu there.
  QMenu* settingMode();
  QMenu* showEditView();
  QMenu* showEditView(QPoint globalPos);
  void favoriteTapped();
  // The imported library the favourite mark goes to (the process's when unset).
  void setLibrary(DocumentDataManager* library) { library_ = library; }
  // Only for an imported song: starts adding it and opens the playlist chooser.
  void playlistTapped();
  void presentAddPlaylistVC(int64_t source);
  void showMusicTapped();
  // The share dialog with the text and artwork the share-text choices allow.
  void shareMusic();
  // The playback and quick-play settings are pushed, or replace the second column of a wide
  // split view; the equalizer and surround screens cover the window.
  void showPlaybackSetting(int64_t source);
  void showQuickPlaySetting();
  void showEqualizerSetting(int64_t equalizerType);
  void showSurroundSetting();
  void quickPlayAction();
  void showQuickPlaySettingAction(bool began);
  void popViewControllerAnimated();
  // A finished drag of (dx, dy) points: closes on a mostly vertical downward one.
  void swipeDown(double dx, double dy);
  void playMusicInfoViewDidSelect(PlayMusicInfoView& view) override { switchArtworkOrInfo(); }

  // ---- Updates --------------------------------------------------------------------------------
  void updateSongInfo();
  void updateArtwork(bool cacheOnly);
  void updatePlayMusicInfo();
  void updateInput();
  void updateOutputSamplingRate(uint32_t rate);
  void updateDeviceInfo();
  void switchVisualizerView();
  void updateLyrics();
  void updateArtAndInfoVisible();
  void updateTickerAnimation();
  void updatePlayPauseButtonImage();
  void updateRepeatButton();
  void updateShuffleButton();
  void updateVolumeAreaVisible();
  void switchVolumeView();
  void updateVisualizerVisible();
  void updateQuickSettingBtn();

  // ---- Parts, for tests and screenshots ------------------------------------------------------
  MusicPlaySeekView* seekView() const { return seekView_; }
  VolumeView* volumeView() const { return volumeView_; }
  DLNAVolumeSlider* dlnaVolumeSlider() const { return dlnaVolumeSlider_; }
  PlayMusicInfoView* playMusicInfoView() const { return infoView_; }
  meters::VisualizerView* visualizerView() const { return visualizerView_; }
  meters::RateMeterView* dsdVisualizerView() const { return dsdVisualizerView_; }
  NextMusicDialogView* nextMusicDialog() const { return nextMusicDialog_; }
  ShareDialogView* shareDialog() const { return shareDialog_; }
  QMenu* lastMenu() const { return lastMenu_; }
  const QPixmap& artworkImage() const { return artwork_; }
  bool showsNoArtwork() const { return noArtwork_; }
  // The texts of the rate labels with their units ("96kHz", "-----").
  QString inputSamplingText() const;
  QString outputSamplingText() const;
  QString outputBadgeText() const;
  QString formatBadgeText() const;
  bool inputIsHiRes() const { return inputHiRes_; }
  bool outputIsKnown() const { return outputKnown_; }

 protected:
  void willAppear(bool animated) override;
  void didAppear(bool animated) override;
  void willDisappear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildViews();
  void observe();
  void layoutViews();
  // `highlighted`: the image while the button is held down; none keeps `name`.
  void setButtonImage(QPushButton* button, const QString& name, const QString& highlighted = {});
  void showButtonImage(QPushButton* button);
  void updateFavoriteIcon();
  void setBreadCrumbTitle();
  void musicPlayManagerDidFinishPlaying();
  int64_t currentSource() const;
  // Under `anchor`, else at `at` (global), else at the screen's top left.
  QMenu* buildMenu(const std::vector<nowplaying::MenuEntry>& entries, QWidget* anchor,
                   std::optional<QPoint> at = std::nullopt);
  // What a menu acts on: the song, its favourite mark and its source when the menu opened.
  struct MenuTarget {
    std::shared_ptr<BaseMediaItem> item;
    bool isFavorite = false;
    int64_t source = 0;
  };
  void runMenuAction(nowplaying::MenuAction action, const MenuTarget& target);
  bool isPlayingItem(const std::shared_ptr<BaseMediaItem>& item);
  void favoriteTapped(const std::shared_ptr<BaseMediaItem>& item, bool wasFavorite);
  void playlistTapped(const std::shared_ptr<BaseMediaItem>& item);
  void shareMusic(const std::shared_ptr<BaseMediaItem>& item);
  nowplaying::ShareSong shareSong(const std::shared_ptr<BaseMediaItem>& item);
  QImage shareArtwork(const std::shared_ptr<BaseMediaItem>& item);
  void present(ui::NavStack* stack);
  void showSettingsList(int64_t viewType, const QString& title, int64_t source);
  OvQuickPlayManager& quickPlay();
  // Leaving or going, the screen cancels a press on previous or next that is in progress.
  void endLongPresses();

  MusicPlayManager& manager_;
  ui::Scheduler* scheduler_;
  bool visible_ = false;
  bool popView_ = false;
  bool closeVisualizer_ = false;
  bool showInfo_ = false;
  bool lyricsScrollTop_ = false;
  bool isFavorite_ = false;
  bool inputHiRes_ = false;
  bool outputKnown_ = false;
  bool noArtwork_ = true;
  uint64_t artworkIdentifier_ = 0;
  std::shared_ptr<BaseMediaItem> artworkItem_;
  QPixmap artwork_;
  nowplaying::MusicViewGeometry geometry_;
  QPoint pressPoint_;
  bool pressed_ = false;
  bool meterPressed_ = false;  // the left button went down on the meters
  nowplaying::HeldSkipButtons* heldSkip_ = nullptr;

  QPushButton* closeBtn_ = nullptr;
  QWidget* titleView_ = nullptr;
  QWidget* visualizerArea_ = nullptr;
  meters::VisualizerView* visualizerView_ = nullptr;
  meters::RateMeterView* dsdVisualizerView_ = nullptr;
  QLabel* streamingLbl_ = nullptr;
  QLabel* noSoundCardLbl_ = nullptr;
  TickerLabel* breadCrumbsLbl_ = nullptr;
  QPushButton* breadCrumbsBtn_ = nullptr;
  QPushButton* showVisualizerIcon_ = nullptr;
  QWidget* artworkArea_ = nullptr;
  QPushButton* artworkBtn_ = nullptr;
  PlayMusicInfoView* infoView_ = nullptr;
  QPointer<nowplaying::FlipView> flip_;
  QWidget* lyricsArea_ = nullptr;
  QTextEdit* lyricsTV_ = nullptr;
  QPushButton* showLyricsBtn_ = nullptr;
  nowplaying::BadgeLabel* formatLbl_ = nullptr;
  nowplaying::BadgeLabel* outputLbl_ = nullptr;
  QLabel* inputSamplingLbl_ = nullptr;
  QLabel* inputUnionLbl_ = nullptr;
  QLabel* outputSamplingLbl_ = nullptr;
  QLabel* outputUnionLbl_ = nullptr;
  QLabel* formatArrowLbl_ = nullptr;
  MusicPlaySeekView* seekView_ = nullptr;
  TickerLabel* songTitleLbl_ = nullptr;
  TickerLabel* albumTitleLbl_ = nullptr;
  QLabel* favoriteView_ = nullptr;
  QPushButton* playPauseBtn_ = nullptr;
  QPushButton* goBackBtn_ = nullptr;
  QPushButton* goForwardBtn_ = nullptr;
  QPushButton* repeatBtn_ = nullptr;
  QPushButton* shuffleBtn_ = nullptr;
  QPushButton* quickPlayBtn_ = nullptr;
  QPushButton* settingBtn_ = nullptr;
  QWidget* volumeArea_ = nullptr;
  VolumeView* volumeView_ = nullptr;
  DLNAVolumeSlider* dlnaVolumeSlider_ = nullptr;
  QWidget* progressView_ = nullptr;
  QPointer<NextMusicDialogView> nextMusicDialog_;
  QPointer<ShareDialogView> shareDialog_;
  QPointer<QMenu> lastMenu_;
  DocumentDataManager* library_ = nullptr;
  std::unique_ptr<OvQuickPlayManager> ownQuickPlay_;
  std::vector<platform::ObserverToken> observers_;
};

namespace screens {
// Makes the now-playing screen the frame opens (over the list screens' play controller).
void registerNowPlayingScreens();
}  // namespace screens
