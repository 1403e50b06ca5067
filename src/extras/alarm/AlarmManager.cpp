/*
 * Runs the alarm and the off timer: it arms clock timers, plays the alarm song when its date comes
 * and pauses the music when the off timer ends. A start loads the song into the player first, so a
 * song that cannot be opened is refused then. Once the song plays, a repeating look at its
 * position checks that it advances; if it fails or stalls, the built-in tone takes over. Timer
 * blocks and the background observer capture `this`, so the destructor drops them before stopping
 * the player.
 */
#include "extras/alarm/AlarmManager.h"

#include <unicode/timezone.h>

#include <cmath>

#include "extras/alarm/AlarmTone.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesMediaQuery.h"
#include "platform/IdleTimer.h"
#include "platform/LocalizedString.h"
#include "platform/UserNotificationCenter.h"
#include "playback/control/MusicPlayManager.h"

namespace {

// Device types other than 0 and 1, such as the -1 of a record with no song chosen, give null, and
// the start is then refused.
std::shared_ptr<BaseMediaItem> loadLibrarySong(int64_t deviceType, uint64_t songId) {
  std::unique_ptr<BaseMediaQuery> query;
  if (deviceType == 0) query = std::make_unique<iTunesMediaQuery>();
  else if (deviceType == 1) query = std::make_unique<DocumentMediaQuery>();
  if (!query) return nullptr;
  return query->loadSongWithID(static_cast<int64_t>(songId));
}

std::chrono::system_clock::duration secondsDuration(double seconds) {
  return std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

AlarmManager& AlarmManager::sharedManager() {
  // Never destroyed: its player's engine must not be torn down after the shared audio services
  // it uses have gone at exit.
  static AlarmManager* manager = new AlarmManager;
  return *manager;
}

AlarmManager::AlarmManager() : AlarmManager(Environment{}) {}

// Hooks left empty in the environment get the program's own services here, so the other methods
// call them without checking.
AlarmManager::AlarmManager(Environment environment) : env_(std::move(environment)) {
  clock_ = env_.clock ? env_.clock : &AlarmClock::system();
  center_ = env_.center ? env_.center : &platform::NotificationCenter::defaultCenter();
  if (!env_.makePlayer) env_.makePlayer = [] { return AlarmAudioPlayer::makeOvAudioPlayer(); };
  if (!env_.musicIsPlaying) env_.musicIsPlaying = [] { return MusicPlayManager::sharedManager().isPlaying(); };
  if (!env_.pauseMusic) env_.pauseMusic = [] { MusicPlayManager::sharedManager().pause(); };
  if (!env_.loadSong) env_.loadSong = loadLibrarySong;
  if (!env_.builtInTone) env_.builtInTone = [] { return alarmtone::writeToTemporaryFolder(); };
  backgroundObserver_ = center_->addObserver(ApplicationDidEnterBackgroundNotification, nullptr,
                                             [this](const platform::Notification&) { applicationDidEnterBackground(); });
}

AlarmManager::~AlarmManager() {
  backgroundObserver_.remove();
  alarmTimer_.reset();
  timeZoneTimer_.reset();
  offTimer_.reset();
  songWatchTimer_.reset();
  if (audioPlayer_) audioPlayer_->stop();
  setIdleTimerDisabled(false);
}

// Built on first need and kept across stop(), so running the off timer alone creates no player.
// Looping is part of how the alarm is watched: checkSongSounds() takes a stopped player for a
// failure.
AlarmAudioPlayer& AlarmManager::audioPlayer() {
  if (!audioPlayer_) {
    audioPlayer_ = env_.makePlayer();
    audioPlayer_->setLooping(true);
    audioPlayer_->setAnalyze(false);
  }
  return *audioPlayer_;
}

// Only changes reach the platform, so repeated calls from pause(), stop() and the destructor are
// harmless.
void AlarmManager::setIdleTimerDisabled(bool disabled) {
  if (disabled == idleTimerDisabled_) return;
  idleTimerDisabled_ = disabled;
  platform::IdleTimer::shared()->setIdleTimerDisabled(disabled);
}

bool AlarmManager::startWithAlarmItemData(const std::optional<AlarmItemData>& alarm,
                                          const std::optional<OffTimerItemData>& offTimer) {
  // Whatever ran before is cleared first, so a refused start leaves the earlier alarm and off
  // timer stopped.
  stop();
  const bool alarmEnabled = alarm && alarm->enabled();
  const bool offTimerEnabled = offTimer && offTimer->enabled();
  if (alarmEnabled) {
    std::shared_ptr<BaseMediaItem> song = env_.loadSong(alarm->deviceType(), alarm->songId());
    if (!song || !song->assetURL().isValid()) return false;
    platform::Error error;
    if (!audioPlayer().setDataSource(song->assetURL(), &error)) return false;
    mediaItem_ = std::move(song);
    alarmItemData_ = alarm;
  }
  if (offTimerEnabled) {
    if (offTimer->timeInterval() <= 0) return false;
    offTimerItemData_ = offTimer;
  }
  if (!alarmEnabled && !offTimerEnabled) return false;
  return start(false);
}

// On resume the alarm date is computed anew from the present time, while the off timer goes on
// with what was left: 1800 s paused after 600 s resumes with 1200 s.
bool AlarmManager::start(bool resume) {
  if (resume && !isPause_) return false;
  setIdleTimerDisabled(true);
  if (alarmItemData_ && alarmItemData_->enabled()) armAlarm();
  if (offTimerItemData_ && offTimerItemData_->enabled()) {
    const double seconds = resume ? remainingOffTimerTimeInterval_ : offTimerItemData_->timeInterval();
    offTimer_ = clock_->scheduleAt(clock_->now() + secondsDuration(seconds), [this] { fireOffTimer(); });
  }
  isPause_ = false;
  return true;
}

// Also called to re-arm: assigning the new timers destroys the old ones, which invalidates them.
// The zone name is noted with the date so that later looks can tell whether the date still holds.
void AlarmManager::armAlarm() {
  armedTimeZone_ = timeZoneName();
  alarmDate_ = alarmItemData_->alarmDate(clock_->now(), clock_->timeZoneId());
  alarmTimer_ = clock_->scheduleAt(*alarmDate_, [this] { alarmTimerDidFire(); });
  timeZoneTimer_ = clock_->scheduleAt(clock_->now() + kTimeZoneCheckInterval, [this] { checkTimeZone(); });
}

std::string AlarmManager::timeZoneName() const {
  if (auto id = clock_->timeZoneId(); !id.empty()) return id;
  // Read afresh each time: the system's zone may have changed since the last look.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString name;
  std::string text;
  if (zone) zone->getID(name).toUTF8String(text);
  return text;
}

void AlarmManager::checkTimeZone() {
  if (!isAlarmRunning()) return;
  if (timeZoneName() != armedTimeZone_) {
    armAlarm();
    return;
  }
  timeZoneTimer_ = clock_->scheduleAt(clock_->now() + kTimeZoneCheckInterval, [this] { checkTimeZone(); });
}

void AlarmManager::alarmTimerDidFire() {
  // No zone check may re-arm the alarm while it sounds; armAlarm() starts the checks again if
  // needed.
  timeZoneTimer_.reset();
  // A zone changed since the last look would have moved the date.
  if (timeZoneName() != armedTimeZone_) {
    // An alarm for 07:00 whose user has moved to a zone six hours behind comes due at 01:00 there;
    // it is armed again for 07:00 in the new zone.
    armAlarm();
    return;
  }
  fireAlarmTimer();
}

void AlarmManager::fireAlarmTimer() {
  if (!audioPlayer_ || audioPlayer_->isPlaying()) return;
  if (env_.musicIsPlaying()) env_.pauseMusic();
  platform::Error error;
  // After a fallback the player holds the tone: the song is tried again first.
  const bool songReady =
      !playsTone_ || (mediaItem_ && audioPlayer_->setDataSource(mediaItem_->assetURL(), &error));
  playsTone_ = false;
  if (songReady && audioPlayer_->play()) {
    watchSong();
    return;
  }
  soundToneInstead();
}

// Reached when the song will not load or play, and when the watch finds it stopped or stalled.
// `playsTone_` records that the player no longer holds the song, so the next firing loads it
// again. The tone itself is not watched.
void AlarmManager::soundToneInstead() {
  songWatchTimer_.reset();
  // The music is paused by now: the user must not be left to silence.
  if (audioPlayer_->isPlaying()) audioPlayer_->stop();
  playsTone_ = true;
  platform::Error error;
  const auto tone = env_.builtInTone();
  const bool toneSounds = tone && audioPlayer_->setDataSource(*tone, &error) && audioPlayer_->play();
  tellUser(toneSounds ? "IDS_LBL_ALARM_TONE_INSTEAD" : "IDS_LBL_ALARM_SILENT");
}

// Sets the starting point for the stall check: position and time as of now.
void AlarmManager::watchSong() {
  const TimePoint now = clock_->now();
  songLastLook_ = now;
  songLastMoved_ = now;
  songLastPosition_ = audioPlayer_->currentPosition();
  songWatchTimer_ = clock_->scheduleAt(now + kSongWatchInterval, [this] { checkSongSounds(); });
}

void AlarmManager::checkSongSounds() {
  songWatchTimer_.reset();
  // A looping song never stops by itself: stopped here means it ended or failed.
  if (!audioPlayer_ || !audioPlayer_->isPlaying()) {
    if (audioPlayer_) soundToneInstead();
    return;
  }
  const TimePoint now = clock_->now();
  const double position = audioPlayer_->currentPosition();
  // A look far later than asked for (the machine slept, the clock was set) saw no playing:
  // the stall is counted afresh from here.
  const bool lookWasLate = now - songLastLook_ > kSongWatchInterval + kSongStallSpan || now < songLastLook_;
  songLastLook_ = now;
  // Any change counts as moving: a short song loops back to its start.
  if (position != songLastPosition_ || lookWasLate) {
    songLastPosition_ = position;
    songLastMoved_ = now;
  } else if (now - songLastMoved_ >= kSongStallSpan) {
    // The position has stood still for at least the whole stall span, though the player still
    // claims to play.
    soundToneInstead();
    return;
  }
  // Watched for as long as the alarm sounds: a file can fail at any point of the song.
  songWatchTimer_ = clock_->scheduleAt(now + kSongWatchInterval, [this] { checkSongSounds(); });
}

void AlarmManager::tellUser(const char* messageKey) {
  auto center = platform::UserNotificationCenter::current();
  // The answer may come later, so the callback holds the center and the finished texts and does
  // not touch the manager.
  center->getNotificationSettings([center, identifier = std::string("alarm.") + messageKey,
                                   title = platform::localizedString("CFBundleDisplayName"),
                                   body = platform::localizedString(messageKey)](bool authorized) {
    if (authorized) center->addNotificationRequest(identifier, title, body);
  });
}

void AlarmManager::fireOffTimer() {
  if (env_.musicIsPlaying()) env_.pauseMusic();
  // Dropped before the notification goes out, so an observer that starts a new off timer does not
  // have it reset here.
  offTimer_.reset();
  center_->post(AlarmManagerDidFireOffTimerNotification, this);
}

double AlarmManager::offTimerRemainingTimeInterval() const {
  if (!isOffTimerRunning()) return 0;
  const std::chrono::duration<double> left = offTimer_->fireDate() - clock_->now();
  // A timer that is due but has not run yet would give a negative rest.
  return std::max(0.0, left.count());
}

void AlarmManager::pause() {
  setIdleTimerDisabled(false);
  songWatchTimer_.reset();
  if (audioPlayer_ && audioPlayer_->isPlaying()) audioPlayer_->stop();
  alarmTimer_.reset();
  timeZoneTimer_.reset();
  alarmDate_.reset();
  // Must be read before the timer is reset, since the rest is computed from its fire date.
  remainingOffTimerTimeInterval_ = offTimerRemainingTimeInterval();
  offTimer_.reset();
  isPause_ = true;
}

void AlarmManager::stop() {
  pause();
  // Unlike a pause, a stop cannot be resumed: start() refuses to resume without this flag, and the
  // records are gone.
  isPause_ = false;
  mediaItem_.reset();
  alarmItemData_.reset();
  offTimerItemData_.reset();
}

void AlarmManager::applicationDidEnterBackground() {
  if (isPause_) return;
  if (!isAlarmPlaying() && !isOffTimerRunning()) return;
  // With an off timer running, the pause keeps its remaining time and the records for a resume; an
  // alarm that is merely sounding is ended for good. An alarm still waiting, with no off timer, is
  // left armed.
  if (isOffTimerRunning())
    pause();
  else
    stop();
  center_->post(AlarmManagerDidPauseNotification, this);
}
