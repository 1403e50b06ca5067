// What the now-playing screen and the wide layout's player panel do alike: the transport
// buttons' actions and pictures, the sampling-rate labels, the output badge's look and the
// choice of visualiser for the playing song.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "screens/nowplaying/MusicViewDisplay.h"

class DLNAVolumeSlider;
class MusicPlayManager;
class QEvent;
class QLabel;
class QWidget;
class VolumeView;
namespace meters {
class RateMeterView;
class VisualizerView;
}

namespace nowplaying {

class BadgeLabel;

void playOrPause(MusicPlayManager& manager);
// The next song; at the end of the list, unless the whole list repeats, the song pauses at its
// start instead. True when it did.
bool goForwardOrRewind(MusicPlayManager& manager);
// Winding while previous or next is held.
void windBack(MusicPlayManager& manager, bool began);
void windForward(MusicPlayManager& manager, bool began);
// Off, one, all, off...; normal, shuffle, normal...
void cycleRepeatMode(MusicPlayManager& manager);
void cyclePlayMode(MusicPlayManager& manager);

QString playPauseImage(MusicPlayManager& manager);
// The play button's image while it is held down.
QString playPauseHighlightedImage(MusicPlayManager& manager);
// None for a mode that has no picture.
std::optional<QString> repeatImage(int64_t repeatMode);
std::optional<QString> shuffleImage(int64_t playMode);

// "96kHz" as a large number and a small unit.
void setSamplingText(QLabel* value, QLabel* unit, const std::string& text);

// What decides the output badge, as the controller and the environment know it now.
OutputFacts currentOutputFacts(MusicPlayManager& manager);
// A format or output badge on its label, high-resolution (or a known DAC) or not, and the colour of
// the rate's labels beside it, in the variant readable on the screen's background (`onDark`).
void showBadge(const std::string& text, bool highlighted, BadgeLabel* label, QLabel* sampling, QLabel* unit,
               bool onDark);
inline void showOutputBadge(const OutputBadge& badge, BadgeLabel* label, QLabel* sampling, QLabel* unit, bool onDark) {
  showBadge(badge.text, badge.known, label, sampling, unit, onDark);
}

// The rate meter's path for the playing song: where it comes from and goes to, and the names its
// caption gives this computer's output and the Wi-Fi storage. Now playing tells a storage
// accessory's songs apart (`storageSources`); the player panel counts them as this computer's.
void showRateMeterPath(meters::RateMeterView& meter, MusicPlayManager& manager, const OutputFacts& facts,
                       bool storageSources = true);

// The visualiser the playing song calls for.
VisualizerChoice currentVisualizerChoice(MusicPlayManager& manager);

// The meters of a screen: the spectrum, the rate meter, the words shown for a streaming song
// and for a computer without a sound card.
struct MeterViews {
  meters::VisualizerView* spectrum = nullptr;
  meters::RateMeterView* rateMeter = nullptr;
  QLabel* streamingLabel = nullptr;
  QLabel* noSoundCardLabel = nullptr;
};
// Shows the meter the playing song calls for, or the words in its place.
void switchVisualizerView(MusicPlayManager& manager, const MeterViews& views);
// The renderer's volume slider while a renderer plays, this computer's volume otherwise.
void switchVolumeView(MusicPlayManager& manager, VolumeView* volume, DLNAVolumeSlider* rendererVolume);
// Whether `event`, seen by `area`, ends a tap on it: the left button pressed there and let go
// inside it. `pressed` keeps the press until its release. A right click, or a release whose press
// fell elsewhere (on a screen that closed on it), is no tap.
bool endsTap(const QEvent& event, const QWidget& area, bool& pressed);

}  // namespace nowplaying
