// The player panel of the wide layout, docked by the list containers beside their lists: the
// artwork, the song, artist and album lines, the transport with repeat and shuffle, the
// equalizer and surround buttons, the source's format and rate beside the output's, the
// spectrum or level meter, the seek bar and the volume. Like the now-playing screen it keeps no
// playback state: it reads the play controller anew on every update and follows the
// controller's notifications from the container's appearance to its disappearance.
#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/NotificationCenter.h"
#include "shell/container/PlayerPanel.h"

class DLNAVolumeSlider;
class MusicPlayManager;
class MusicPlaySeekView;
class QLabel;
class QPushButton;
class QScrollArea;
class TickerLabel;
class VolumeView;

namespace meters {
class RateMeterView;
class VisualizerView;
}  // namespace meters
namespace nowplaying {
class BadgeLabel;
}  // namespace nowplaying
namespace ui {
class Scheduler;
class Screen;
}  // namespace ui

namespace nowplaying {

class HeldSkipButtons;

// The equalizer or surround button for the output at hand; none leaves the button as it is
// (nothing selected, or an output mode it has no rule for).
struct SoundButtonLook {
  bool enabled = false;
  bool on = false;  // the "on" image; never while disabled
  bool operator==(const SoundButtonLook&) const = default;
};
std::optional<SoundButtonLook> soundButtonLook(bool hasItem, int64_t playOutputMode, int currentOutputMode,
                                               int64_t source, bool switchOn);

}  // namespace nowplaying

class PlayerPanelView : public shell::PlayerPanel {
  Q_OBJECT
 public:
  static constexpr int kArtworkSide = 224;
  // Below this the artwork says nothing and gives its room to the controls.
  static constexpr int kMinimumArtworkSide = 72;

  explicit PlayerPanelView(MusicPlayManager& manager, QWidget* parent = nullptr, ui::Scheduler* scheduler = nullptr);
  ~PlayerPanelView() override;

  // ---- Container hooks --------------------------------------------------------------------------
  void panelWillAppear() override;
  void panelDidDisappear() override;
  void panelDocumentDataDidUpdate() override;
  void updateTickerAnimation() override;
  bool isFollowingController() const { return !observers_.empty(); }

  // ---- Actions ------------------------------------------------------------------------------------
  void playAndPause();
  void goBack();
  void goForward();
  void switchRepeatMode();
  void switchPlayMode();
  void switchEqualizerOn();
  void switchSurroundOn();
  void showVisualizer();
  void dismissVisualizer();
  // A long press on previous or next: its start winds, its end or cancel stops.
  void longPressGoBack(bool began);
  void longPressGoForward(bool began);

  // ---- Updates ------------------------------------------------------------------------------------
  void updateSongInfo();
  void updateArtwork(bool afterLoad);
  void updatePlayPauseButtonImage();
  void updateInitRepeatMode();
  void updateRepeatButton();
  void updateShuffleButton();
  void updateEqualizerButton();
  void updateSurroundButton();
  void updateInput();
  void updateOutputSamplingRate(uint32_t rate);
  void updateVisualizerVisible();
  void updateVolumeAreaVisible();
  void updateMusicAreaVisible();
  void switchVisualizerView();
  void switchVolumeView();

  // ---- State and parts, for tests and screenshots ---------------------------------------------------
  bool closeVisualizer() const { return closeVisualizer_; }
  uint64_t artworkIdentifier() const { return artworkIdentifier_; }
  bool showsNoArtwork() const { return noArtwork_; }
  MusicPlaySeekView* seekView() const { return seekView_; }
  VolumeView* volumeView() const { return volumeView_; }
  DLNAVolumeSlider* dlnaVolumeSlider() const { return dlnaVolumeSlider_; }
  meters::VisualizerView* visualizerView() const { return visualizerView_; }
  meters::RateMeterView* dsdVisualizerView() const { return dsdVisualizerView_; }
  QWidget* volumeArea() const { return volumeArea_; }
  QWidget* visualizerArea() const { return visualizerArea_; }
  QString inputSamplingText() const;
  QString outputSamplingText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildViews();
  void observe();
  void placeMeters();
  void fitArtwork();
  // Leaving or going, the panel cancels a press on previous or next that is in progress.
  void endLongPresses();
  void setButtonImage(QPushButton* button, const QString& name);
  void applySoundButton(QPushButton* button, const std::optional<nowplaying::SoundButtonLook>& look,
                        const char* imageStem);
  void present(ui::Screen* screen);

  MusicPlayManager& manager_;
  ui::Scheduler* scheduler_;
  bool closeVisualizer_ = false;
  bool meterPressed_ = false;  // the left button went down on the meters
  bool noArtwork_ = true;
  uint64_t artworkIdentifier_ = 0;
  std::vector<platform::ObserverToken> observers_;

  QScrollArea* scrollArea_ = nullptr;
  QWidget* columnWidget_ = nullptr;
  QPushButton* artworkBtn_ = nullptr;
  TickerLabel* songTitleLbl_ = nullptr;
  TickerLabel* artistLbl_ = nullptr;
  TickerLabel* albumTitleLbl_ = nullptr;
  nowplaying::BadgeLabel* formatLbl_ = nullptr;
  QLabel* inputSamplingLbl_ = nullptr;
  QLabel* inputUnionLbl_ = nullptr;
  nowplaying::BadgeLabel* outputLbl_ = nullptr;
  QLabel* outputSamplingLbl_ = nullptr;
  QLabel* outputUnionLbl_ = nullptr;
  QWidget* visualizerArea_ = nullptr;
  meters::VisualizerView* visualizerView_ = nullptr;
  meters::RateMeterView* dsdVisualizerView_ = nullptr;
  QLabel* streamingLbl_ = nullptr;
  QLabel* noSoundCardLbl_ = nullptr;
  QPushButton* showVisualizerBtn_ = nullptr;
  MusicPlaySeekView* seekView_ = nullptr;
  QPushButton* playPauseBtn_ = nullptr;
  QPushButton* goBackBtn_ = nullptr;
  QPushButton* goForwardBtn_ = nullptr;
  nowplaying::HeldSkipButtons* heldSkip_ = nullptr;
  QPushButton* repeatBtn_ = nullptr;
  QPushButton* shuffleBtn_ = nullptr;
  QPushButton* equalizerBtn_ = nullptr;
  QPushButton* surroundBtn_ = nullptr;
  QWidget* volumeArea_ = nullptr;
  VolumeView* volumeView_ = nullptr;
  DLNAVolumeSlider* dlnaVolumeSlider_ = nullptr;
  QWidget* progressView_ = nullptr;
};

namespace screens {
// The equalizer screen the panel's equalizer button presents (the settings screens register
// it; while none is registered the button presents nothing). `equalizerType` 0 is the
// equalizer of the device's playback.
void registerEqualizerScreenMaker(std::function<ui::Screen*(int64_t equalizerType)> maker);
// The registered equalizer screen, or the shell's placeholder until one is registered.
ui::Screen* createEqualizerScreen(int64_t equalizerType);
// Makes every wide list container dock the panel over the list screens' play controller.
void registerPlayerPanel();
}  // namespace screens
