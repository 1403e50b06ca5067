/*
 * Adapts an OvAudioPlayer to the interface the alarm manager plays through. The adapter owns the
 * player and forwards each call to it, adding one step: a file URL is opened for reading before
 * the player gets it.
 */
#include "extras/alarm/AlarmAudioPlayer.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/player/OvAudioPlayer.h"

namespace {

class OvAudioPlayerAlarmPlayer final : public AlarmAudioPlayer {
 public:
  explicit OvAudioPlayerAlarmPlayer(std::unique_ptr<OvAudioPlayer> player) : player_(std::move(player)) {}

  bool setDataSource(const platform::Url& url, platform::Error* error) override {
    if (url.isFileUrl()) {
      // Opening the file asks the system for real read access, not mere existence. The descriptor
      // is closed at once, and on failure the player keeps whatever source it had, with `error`
      // filled only when given.
      const int fd = ::open(url.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (error) *error = platform::Error{OvAudioPlayerErrorDomain, -1, "the alarm song cannot be read: " + url.path(), {}};
        return false;
      }
      ::close(fd);
    }
    return player_->setDataSource(url, error);
  }
  bool play() override { return player_->play(); }
  bool stop() override { return player_->stop(); }
  bool isPlaying() override { return player_->isPlaying(); }
  double currentPosition() override { return player_->currentPosition(); }
  void setLooping(bool looping) override { player_->setLooping(looping); }
  void setAnalyze(bool analyze) override { player_->setAnalyze(analyze); }

 private:
  std::unique_ptr<OvAudioPlayer> player_;
};

}  // namespace

std::unique_ptr<AlarmAudioPlayer> AlarmAudioPlayer::makeOvAudioPlayer() {
  return wrap(std::make_unique<OvAudioPlayer>());
}

std::unique_ptr<AlarmAudioPlayer> AlarmAudioPlayer::wrap(std::unique_ptr<OvAudioPlayer> player) {
  return std::make_unique<OvAudioPlayerAlarmPlayer>(std::move(player));
}
