/*
 * Ties the slider to the play manager in both directions. update() sets the range and asks for the
 * volume, the answer comes back as a notification that moves the thumb, and a value the user
 * settles on goes out through valueChanged to setVolume(). Both inbound paths block the slider's
 * signals, so a reported volume is not sent straight back.
 */
#include "screens/nowplaying/DLNAVolumeSlider.h"

#include <algorithm>

#include "playback/control/MusicPlayManager.h"
#include "screens/nowplaying/MusicPlaySlider.h"
#include "screens/nowplaying/VolumeView.h"
#include "ui/stores/ColorStore.h"

namespace {
constexpr int kSliderHeight = 24;
}  // namespace

DLNAVolumeSlider::DLNAVolumeSlider(MusicPlayManager& manager, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), manager_(manager) {
  setObjectName(QStringLiteral("oDLNAVolumeSlider"));
  setFixedHeight(kSliderHeight);
  // The renderer takes one volume per release, not every step of a drag.
  setTracking(false);
  connect(this, &QSlider::valueChanged, this, [this] { didChangeVolume(); });
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidReceiveVolumeNotification, nullptr, [this](const platform::Notification& n) {
        auto it = n.userInfo.find(MusicPlayManagerVolumeUserInfoKey);
        if (it == n.userInfo.end()) return;
        const QSignalBlocker blocker(this);
        setValue(int(std::clamp<int64_t>(it->second.toInt(), 0, maximum())));
      });
}

void DLNAVolumeSlider::update() {
  const QSignalBlocker blocker(this);
  // A new maximum below the present value makes Qt lower the value; blocked, that change is not
  // sent as a volume.
  setRange(0, int(std::clamp(manager_.maxVolume(), 0.0, 1.0e6)));
  manager_.volume();
}

void DLNAVolumeSlider::didChangeVolume() { manager_.setVolume(double(value())); }

void DLNAVolumeSlider::paintEvent(QPaintEvent*) {
  paintVolumeSlider(*this, MusicPlaySlider::playedTrackColor(), ui::ColorStore::named(QStringLiteral("VolumeSliderMaximumTint")));
}
