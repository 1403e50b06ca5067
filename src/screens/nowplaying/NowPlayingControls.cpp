/*
 * Stateless helpers that turn the play controller's state into what a player screen shows, and
 * button presses into controller calls. Each one asks the manager afresh, so a screen calls the
 * picture and switch functions again after a change; the one thing remembered between events, a
 * mouse press, is kept by the caller. The badge takes two steps: currentOutputFacts gathers the
 * state of the output, and showBadge paints the labels from a text and a flag decided elsewhere.
 * Questions about devices and storage go through NowPlayingEnvironment::current(), so an installed
 * replacement answers them here too.
 */
#include "screens/nowplaying/NowPlayingControls.h"

#include <QLabel>
#include <QMouseEvent>

#include "library/model/BaseMediaItem.h"
#include "library/util/OVUtility.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/meters/RateMeterView.h"
#include "ui/stores/Strings.h"
#include "screens/nowplaying/DLNAVolumeSlider.h"
#include "screens/nowplaying/VolumeView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/MusicViewParts.h"
#include "shell/ShellServices.h"
#include "streaming/urls/OvAppleMusicUtil.h"
#include "streaming/urls/OvSpotifyUtil.h"
#include "ui/stores/ColorStore.h"

namespace nowplaying {

void playOrPause(MusicPlayManager& manager) {
  if (manager.isPlaying())
    manager.pause();
  else
    manager.play();
}

bool goForwardOrRewind(MusicPlayManager& manager) {
  // goForward is tried first, and the repeat mode is read only after it has failed. With the whole
  // list repeating, a failed step returns false and leaves playback alone.
  if (manager.goForward() || manager.repeatMode() == MusicRepeatModeAll) return false;
  // Pausing comes before the seek, so the song does not play on from its start.
  manager.pause();
  manager.seekTo(0);
  return true;
}

void windBack(MusicPlayManager& manager, bool began) { began ? manager.startRewind() : manager.stopRewind(); }

void windForward(MusicPlayManager& manager, bool began) { began ? manager.startForward() : manager.stopForward(); }

void cycleRepeatMode(MusicPlayManager& manager) {
  const int64_t mode = manager.repeatMode();
  // 0 gives 1, 1 gives 2, and 2 or anything above it gives 0, so an unknown high mode rejoins the
  // cycle.
  manager.setRepeatMode(mode < 2 ? mode + 1 : 0);
}

void cyclePlayMode(MusicPlayManager& manager) {
  const int64_t mode = manager.playMode();
  manager.setPlayMode(mode < 1 ? mode + 1 : 0);
}

QString playPauseImage(MusicPlayManager& manager) {
  return manager.isPlaying() ? QStringLiteral("btn_playback_stop_off") : QStringLiteral("btn_playback_play_off");
}

QString playPauseHighlightedImage(MusicPlayManager& manager) {
  return manager.isPlaying() ? QStringLiteral("btn_playback_stop_on") : QStringLiteral("btn_playback_play_on");
}

std::optional<QString> repeatImage(int64_t repeatMode) {
  static const char* const kImages[] = {"btn_playback_repeat_off", "btn_playback_repeat_one", "btn_playback_repeat_all"};
  // Guards the array index below. The order of kImages has to follow the mode numbers: 0 off, 1
  // one, 2 all.
  if (repeatMode < 0 || repeatMode > 2) return std::nullopt;
  return QString::fromLatin1(kImages[repeatMode]);
}

std::optional<QString> shuffleImage(int64_t playMode) {
  if (playMode != 0 && playMode != 1) return std::nullopt;
  return playMode ? QStringLiteral("btn_playback_shuffle_on") : QStringLiteral("btn_playback_shuffle_off");
}

void setSamplingText(QLabel* value, QLabel* unit, const std::string& text) {
  QString number = QString::fromStdString(text), suffix;
  // "Hz" must come last because the two longer units end in it too: tested first, it would split
  // "96kHz" into "96k" and "Hz". A text with none of the units goes whole into the value label and
  // empties the unit label.
  for (const QString& u : {QStringLiteral("MHz"), QStringLiteral("kHz"), QStringLiteral("Hz")}) {
    if (number.endsWith(u)) {
      suffix = u;
      number.chop(u.size());
      break;
    }
  }
  value->setText(number);
  unit->setText(suffix);
}

OutputFacts currentOutputFacts(MusicPlayManager& manager) {
  NowPlayingEnvironment& environment = NowPlayingEnvironment::current();
  OutputFacts facts;
  facts.onRenderer = manager.playOutputMode() == MusicPlayOutputModeRenderer;
  // Looked up whenever a UDN is set, whatever the output mode; without one, facts.renderer stays
  // empty.
  if (manager.udn()) facts.renderer = environment.renderer(*manager.udn());
  facts.device = environment.outputDevice();
  facts.dacModelName2 = environment.dacModelName2(facts.device.deviceName);
  facts.lhdcPlaying = manager.isLHDCPlaying();
  return facts;
}

void showBadge(const std::string& text, bool highlighted, BadgeLabel* label, QLabel* sampling, QLabel* unit,
               bool onDark) {
  label->setBadgeText(QString::fromStdString(text));
  // Only the rate labels' colour below depends on onDark; the badge brings its own background and
  // white text.
  const QColor background = ui::ColorStore::named(highlighted ? QStringLiteral("FormatLbl_BG_HighRes")
                                                              : QStringLiteral("FormatLbl_BG_NotHR"));
  label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 1px; }")
                           .arg(background.name()));
  const QColor color = ui::ColorStore::named(
      highlighted ? QStringLiteral("InputSamplingLbl_TXT_HR") : QStringLiteral("InputSamplingLbl_TXT_NotHR"), onDark);
  for (QLabel* l : {sampling, unit}) l->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name()));
}

void showRateMeterPath(meters::RateMeterView& meter, MusicPlayManager& manager, const OutputFacts& facts,
                       bool storageSources) {
  auto item = manager.selectedMediaItem();
  // 0, the Documents type, stands in when there is no song or when the caller does not tell
  // storage sources apart.
  const int storage = item && storageSources ? NowPlayingEnvironment::current().storageType(item->assetURL()) : 0;
  meter.model().setSourceType(dsdSourceType(item != nullptr, isMediaServerItem(item.get()), storage, facts.onRenderer));
  // This computer by its model's name, whatever it plays through.
  shell::ShellServices& services = shell::ShellServices::current();
  meter.setPathNames(services.deviceModelName(), services.wirelessStorageDeviceName());
}

VisualizerChoice currentVisualizerChoice(MusicPlayManager& manager) {
  auto item = manager.selectedMediaItem();
  // Without a song the URL is empty, and each test below checks item before using it.
  const platform::Url url = item ? item->assetURL() : platform::Url();
  const bool streamingURL = item && (OvAppleMusicUtil::isAppleMusicURL(url) || OvSpotifyUtil::isSpotifyURL(url));
  const int storage = item ? NowPlayingEnvironment::current().storageType(url) : 0;
  return visualizerChoice(streamingURL, manager.playOutputMode() == MusicPlayOutputModeRenderer,
                          item && OVUtility::isNASURL(url), storage, manager.DSDPlaying(),
                          manager.currentOutputMode());
}

void switchVisualizerView(MusicPlayManager& manager, const MeterViews& views) {
  // Both meters are hidden before the choice is known, so at most one ends up visible. A streaming
  // song still shows the spectrum, marked unused, with the label's words; a choice that matches
  // neither branch leaves both hidden.
  views.spectrum->hide();
  views.rateMeter->hide();
  const auto choice = currentVisualizerChoice(manager);
  const bool unused = choice == VisualizerChoice::Streaming;
  views.streamingLabel->setVisible(unused);
  if (unused) views.streamingLabel->setText(ui::Strings::ids("IDS_LBL_STREAMING"));
  views.spectrum->model().setUnused(unused);
  views.rateMeter->model().setUnused(unused);
  if (choice == VisualizerChoice::LevelMeter)
    views.rateMeter->show();
  else if (choice == VisualizerChoice::Spectrum || unused)
    views.spectrum->show();
  views.spectrum->update();
  // No sound card: the meters would follow sound nobody hears; the area says why instead. They
  // stay held back, or the next analysis report would show them over the note.
  const bool noSoundCard = showsNoSoundCard(manager);
  // Set on each call, false included, so that meters held back earlier are released once a sound
  // card is there.
  views.spectrum->setWithheld(noSoundCard);
  views.rateMeter->setWithheld(noSoundCard);
  views.noSoundCardLabel->setVisible(noSoundCard);
}

void switchVolumeView(MusicPlayManager& manager, VolumeView* volume, DLNAVolumeSlider* rendererVolume) {
  // With both hidden first, an output mode that is neither renderer nor device shows no volume
  // control.
  volume->hide();
  rendererVolume->hide();
  if (manager.playOutputMode() == MusicPlayOutputModeRenderer) {
    rendererVolume->show();
    rendererVolume->update();
  } else if (manager.playOutputMode() == MusicPlayOutputModeDevice) {
    volume->show();
    volume->update();
  }
}

bool endsTap(const QEvent& event, const QWidget& area, bool& pressed) {
  if (event.type() == QEvent::MouseButtonPress) {
    // A press of another button clears the flag, so the left release that may follow it is no tap.
    pressed = static_cast<const QMouseEvent&>(event).button() == Qt::LeftButton;
    return false;
  }
  if (event.type() != QEvent::MouseButtonRelease) return false;
  const auto& release = static_cast<const QMouseEvent&>(event);
  // The position is compared with area's own rectangle, so the event must be one delivered to area
  // itself.
  const bool tap = pressed && release.button() == Qt::LeftButton && area.rect().contains(release.position().toPoint());
  // Any release clears the flag, whichever button it was: left down, right up, left up gives no
  // tap.
  pressed = false;
  return tap;
}

}  // namespace nowplaying
