// What the alarm tests share: a player that only records, and an alarm manager on a clock the
// test drives, with the play controller's music and the song libraries as plain fields.
#pragma once

#include <chrono>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extras/alarm/AlarmManager.h"
#include "fakes/ManualAlarmClock.h"
#include "library/model/BaseMediaItem.h"

namespace alarmtest {

struct FakeAlarmPlayer : AlarmAudioPlayer {
  struct Log {
    std::vector<std::string> opened;
    bool playing = false;
    bool looping = false;
    bool analyze = true;
    bool refuse = false;
    // Which opened files play; none given: all.
    std::function<bool(const std::string& path)> playable;
    int plays = 0;
    // The position moves with this clock from the last play, up to `stallsAt` seconds into a
    // file `stalls` names (a file cut short); without a clock it stays at 0. Time the machine
    // spent asleep does not move it.
    const AlarmClock* clock = nullptr;
    AlarmClock::TimePoint startedAt{};
    AlarmClock::TimePoint::duration asleep{};
    std::function<bool(const std::string& path)> stalls;
    double stallsAt = 2;
  };
  explicit FakeAlarmPlayer(std::shared_ptr<Log> log) : log(std::move(log)) {}
  bool setDataSource(const platform::Url& url, platform::Error*) override {
    if (log->refuse) return false;
    log->opened.push_back(url.path());
    return true;
  }
  bool play() override {
    if (log->playable && (log->opened.empty() || !log->playable(log->opened.back()))) return false;
    ++log->plays;
    log->playing = true;
    if (log->clock) log->startedAt = log->clock->now();
    log->asleep = {};
    return true;
  }
  double currentPosition() override {
    if (!log->clock) return 0;
    const double played = std::chrono::duration<double>(log->clock->now() - log->startedAt - log->asleep).count();
    const bool cut = log->stalls && !log->opened.empty() && log->stalls(log->opened.back());
    return cut ? std::min(played, log->stallsAt) : played;
  }
  bool stop() override {
    log->playing = false;
    return true;
  }
  bool isPlaying() override { return log->playing; }
  void setLooping(bool looping) override { log->looping = looping; }
  void setAnalyze(bool analyze) override { log->analyze = analyze; }
  std::shared_ptr<Log> log;
};

// 06:00 on a winter morning in Berlin (05:00 UTC).
inline const std::chrono::system_clock::time_point kBerlinMorning =
    std::chrono::sys_days(std::chrono::year(2027) / 1 / 10) + std::chrono::hours(5);

struct AlarmRig {
  explicit AlarmRig(platform::NotificationCenter* center = nullptr) : clock(kBerlinMorning, "Europe/Berlin") {
    auto song = std::make_shared<BaseMediaItem>();
    song->setTitle("Wake Up");
    song->setSongID(42);
    song->setAssetURL(platform::Url::fileUrl("/music/wake.flac"));
    songs[{1, 42}] = song;
    auto drm = std::make_shared<BaseMediaItem>();  // no asset URL
    songs[{0, 7}] = drm;
    AlarmManager::Environment env;
    env.clock = &clock;
    player->clock = &clock;
    env.makePlayer = [this] { return std::make_unique<FakeAlarmPlayer>(player); };
    env.musicIsPlaying = [this] { return musicPlaying; };
    env.pauseMusic = [this] {
      musicPlaying = false;
      ++musicPauses;
    };
    env.loadSong = [this](int64_t deviceType, uint64_t songId) -> std::shared_ptr<BaseMediaItem> {
      auto it = songs.find({deviceType, songId});
      return it == songs.end() ? nullptr : it->second;
    };
    env.center = center;
    manager = std::make_unique<AlarmManager>(std::move(env));
  }

  ManualAlarmClock clock;
  std::shared_ptr<FakeAlarmPlayer::Log> player = std::make_shared<FakeAlarmPlayer::Log>();
  std::map<std::pair<int64_t, uint64_t>, std::shared_ptr<BaseMediaItem>> songs;
  bool musicPlaying = true;
  int musicPauses = 0;
  std::unique_ptr<AlarmManager> manager;
};

}  // namespace alarmtest
