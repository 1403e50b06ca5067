// The alarm and the off timer at run time. The alarm plays its song, looping, on a player of
// its own at the alarm's next date, pausing the play controller's music first (its queue is
// left as it is); the off timer pauses that music once its time has run out. Both are armed on
// a wall clock, paused (the off timer's remaining time kept) and resumed, or stopped, and the
// screen is kept awake while they run. Going to the background (the window minimised or
// hidden) pauses a running off timer, or stops a sounding alarm, and says so.
//
// The alarm keeps its time of day: when the time zone changes while it is armed, it is dated
// afresh in the new zone (an alarm for 07:00 sounds at 07:00 there). A song that will not play
// when the alarm sounds gives way to the built-in tone, and a desktop notification tells the
// user (as it does when the tone will not play either). So does a song that starts and then
// stalls or ends at any point while the alarm sounds (a file cut, replaced or on a volume that
// went after the alarm was set): the player's position is watched until the alarm stops.
//
// States: idle (no records), running (timers armed and/or the alarm sounding), paused (records
// and the off timer's remaining time kept, the alarm silent); stop returns to idle from any.
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "extras/alarm/AlarmAudioPlayer.h"
#include "extras/alarm/AlarmClock.h"
#include "extras/alarm/AlarmItemData.h"
#include "extras/alarm/OffTimerItemData.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

class BaseMediaItem;

// Posted (sender the manager, no user info) when the off timer has fired.
inline constexpr const char* AlarmManagerDidFireOffTimerNotification = "AlarmManagerDidFireOffTimerNotification";
// Posted when going to the background paused or stopped the manager.
inline constexpr const char* AlarmManagerDidPauseNotification = "AlarmManagerDidPauseNotification";
// Posted by the application when its window is minimised or hidden.
inline constexpr const char* ApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";

class AlarmManager {
 public:
  using TimePoint = AlarmClock::TimePoint;

  // What the manager is built from; anything left empty takes the process's own.
  struct Environment {
    AlarmClock* clock = nullptr;                                        // AlarmClock::system()
    std::function<std::unique_ptr<AlarmAudioPlayer>()> makePlayer;      // a new OvAudioPlayer
    std::function<bool()> musicIsPlaying;                               // the play controller's
    std::function<void()> pauseMusic;                                   // the play controller's
    // The song of a library source (0 the Music folder, 1 the imported files) by its id.
    std::function<std::shared_ptr<BaseMediaItem>(int64_t deviceType, uint64_t songId)> loadSong;
    platform::NotificationCenter* center = nullptr;                     // the default centre
    // The built-in tone's file; default: written to the per-user temporary folder.
    std::function<std::optional<platform::Url>()> builtInTone;
  };

  // How often an armed alarm looks at the time zone.
  static constexpr std::chrono::seconds kTimeZoneCheckInterval = AlarmClock::kRecheckInterval;
  // The sounding song's position is looked at this often while the alarm sounds; a position
  // that has not moved for kSongStallSpan (or a player that stopped) counts as silence. The
  // span allows for the output device's own start.
  static constexpr std::chrono::seconds kSongWatchInterval{1};
  static constexpr std::chrono::seconds kSongStallSpan{2};

  static AlarmManager& sharedManager();
  AlarmManager();
  explicit AlarmManager(Environment environment);
  ~AlarmManager();
  AlarmManager(const AlarmManager&) = delete;
  AlarmManager& operator=(const AlarmManager&) = delete;

  // Stops whatever runs, then starts what the records enable. False (and nothing runs) when
  // the enabled alarm's song cannot be found or opened, the enabled off timer is 0 minutes, or
  // neither is enabled.
  bool startWithAlarmItemData(const std::optional<AlarmItemData>& alarm, const std::optional<OffTimerItemData>& offTimer);
  // Arms the timers of the kept records; with `resume`, only from the paused state (and the
  // off timer goes on with what it had left).
  bool start(bool resume);
  bool resume() { return start(true); }
  void pause();
  void stop();

  bool isPause() const { return isPause_; }
  // The alarm is armed and has not sounded yet.
  bool isAlarmRunning() const { return alarmTimer_ && alarmTimer_->isValid(); }
  // The alarm song plays.
  bool isAlarmPlaying() const { return audioPlayer_ && audioPlayer_->isPlaying(); }
  bool isOffTimerRunning() const { return offTimer_ && offTimer_->isValid(); }
  // Seconds until the off timer fires; 0 when it does not run.
  double offTimerRemainingTimeInterval() const;

  const std::optional<AlarmItemData>& alarmItemData() const { return alarmItemData_; }
  const std::optional<OffTimerItemData>& offTimerItemData() const { return offTimerItemData_; }
  // When the alarm sounds; none while it is not armed.
  const std::optional<TimePoint>& alarmDate() const { return alarmDate_; }
  const std::shared_ptr<BaseMediaItem>& mediaItem() const { return mediaItem_; }
  double remainingOffTimerTimeInterval() const { return remainingOffTimerTimeInterval_; }
  AlarmClock& clock() const { return *clock_; }

  // The timers' targets and the background observer (public for the clock and the tests).
  // Sounds the alarm: its song, else the built-in tone.
  void fireAlarmTimer();
  void fireOffTimer();
  void applicationDidEnterBackground();

 private:
  AlarmAudioPlayer& audioPlayer();
  void setIdleTimerDisabled(bool disabled);
  // Dates the alarm in the time zone as it is now and sets its timer.
  void armAlarm();
  void alarmTimerDidFire();
  void checkTimeZone();
  // The resolved name of the zone the alarm's time is read in.
  std::string timeZoneName() const;
  void tellUser(const char* messageKey);
  // Plays the built-in tone in place of the song, and tells the user.
  void soundToneInstead();
  void watchSong();
  void checkSongSounds();

  Environment env_;
  AlarmClock* clock_;
  platform::NotificationCenter* center_;
  std::optional<AlarmItemData> alarmItemData_;
  std::optional<OffTimerItemData> offTimerItemData_;
  std::optional<TimePoint> alarmDate_;
  std::shared_ptr<BaseMediaItem> mediaItem_;
  std::unique_ptr<AlarmAudioPlayer> audioPlayer_;
  std::unique_ptr<AlarmClock::Timer> alarmTimer_;
  std::unique_ptr<AlarmClock::Timer> timeZoneTimer_;
  std::string armedTimeZone_;
  bool playsTone_ = false;  // the player holds the built-in tone, not the song
  std::unique_ptr<AlarmClock::Timer> songWatchTimer_;
  TimePoint songLastLook_{};
  TimePoint songLastMoved_{};
  double songLastPosition_ = 0;
  std::unique_ptr<AlarmClock::Timer> offTimer_;
  double remainingOffTimerTimeInterval_ = 0;
  bool isPause_ = false;
  bool idleTimerDisabled_ = false;
  platform::ObserverToken backgroundObserver_;
};
