/*
 * Puts an object with the MPRIS root and player interfaces on the session bus and runs a small
 * playback model behind it. start() registers the methods and properties, claims the bus name and
 * runs the event loop on its own thread; bus callbacks and the test's calls then meet in State,
 * under one mutex. Opening a context fills the queue, skips and track ends choose the next index,
 * and a change of track goes through moveTo(), which also signals it. quit() undoes start() and
 * may be called more than once.
 */
#include "fakes/streaming/FakeMprisApp.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace fakes {
namespace {
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
}  // namespace

// The mutex is not recursive: log(), metadata(), open() and moveTo() lock it themselves and must
// be called without it, while step() needs the caller to hold it. The bus callbacks keep a plain
// pointer to this struct, so it must outlive the loop thread, which quit() joins.
struct FakeMprisApp::State {
  std::string busName;
  std::unique_ptr<sdbus::IConnection> connection;
  std::thread loopThread;
  std::unique_ptr<sdbus::IObject> object;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, std::vector<Track>> contexts;
  std::vector<Track> queue;
  std::set<std::string> unplayable;
  bool holdOpens = false;
  // Optional, so that a held context without tracks differs from no held open. A second held
  // OpenUri replaces the first.
  std::optional<std::vector<Track>> pendingOpen;
  // Index into queue, or -1 when nothing is loaded. Stopping does not reset it.
  int current = -1;
  std::string status = "Stopped";
  int64_t positionUs = 0;
  bool shuffle = false;
  std::string loop = "None";
  std::vector<std::string> calls;

  void log(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    // Wakes waitForCall(), which then looks through the log again.
    changed.notify_all();
  }

  std::map<std::string, sdbus::Variant> metadata() {
    std::lock_guard lock(mutex);
    std::map<std::string, sdbus::Variant> m;
    // The upper bound covers the moment when open() has put in a shorter queue and moveTo() has
    // not yet set the new index.
    if (current < 0 || current >= int(queue.size())) {
      m["mpris:trackid"] = sdbus::ObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack");
      return m;
    }
    const Track& t = queue[size_t(current)];
    m["mpris:trackid"] = sdbus::ObjectPath(trackObjectPath(t.id));
    m["xesam:url"] = trackAddress(t.id);
    m["xesam:title"] = t.title;
    m["xesam:album"] = t.album;
    m["xesam:artist"] = std::vector<std::string>{t.artist};
    // MPRIS lengths are in microseconds, so a 3000 ms track reports 3000000.
    m["mpris:length"] = int64_t(t.durationMs * 1000);
    m["mpris:artUrl"] = "https://images.fake.invalid/image/" + t.id;
    return m;
  }

  void emit(const std::vector<std::string>& names) {
    // The signal carries current values, which are fetched through the registered getters. Those
    // lock the mutex, so emitting while holding it would deadlock.
    if (object) object->emitPropertiesChangedSignal(kPlayer, names);
  }

  // The next playable index by shuffle (the queue backwards) and loop; -1 past the end.
  int step(int from, int direction, bool wrap) {
    const int n = int(queue.size());
    if (n == 0) return -1;
    // Shuffle is a fixed reversal, so the order is predictable: in a queue of five, Next from
    // index 2 goes to 1 and Previous goes to 3.
    const int delta = shuffle ? -direction : direction;
    int next = from;
    // At most n steps, so a queue with nothing playable ends in -1 instead of circling forever.
    // With wrap the last step lands on the starting index, so a lone playable track follows
    // itself.
    for (int tried = 0; tried < n; ++tried) {
      next += delta;
      if (next < 0 || next >= n) {
        if (!wrap) return -1;
        // Adding n first keeps the remainder from going negative: in a queue of 3, -1 becomes 2
        // and 3 becomes 0.
        next = (next + n) % n;
      }
      if (!unplayable.count(queue[size_t(next)].id)) return next;
    }
    return -1;
  }

  // Loads a context and plays its first playable track.
  void open(std::vector<Track> tracks) {
    int first;
    {
      std::lock_guard lock(mutex);
      queue = std::move(tracks);
      // Stays -1 for an empty context or one with only unplayable tracks, and moveTo() then stops
      // the player.
      first = -1;
      for (size_t i = 0; i < queue.size() && first < 0; ++i)
        if (!unplayable.count(queue[i].id)) first = int(i);
    }
    moveTo(first, true);
  }

  // With play false the status is left as it was, so a skip while paused stays paused on the new
  // track. A negative index unloads the track and stops, whatever play says.
  void moveTo(int index, bool play) {
    {
      std::lock_guard lock(mutex);
      current = index;
      positionUs = 0;
      if (index < 0) status = "Stopped";
      else if (play) status = "Playing";
    }
    emit({"Metadata", "PlaybackStatus"});
  }
};

FakeMprisApp::FakeMprisApp() : state_(std::make_unique<State>()) {}

FakeMprisApp::~FakeMprisApp() { quit(); }

std::string FakeMprisApp::trackObjectPath(const std::string& id) {
  // An object path's elements hold only [A-Za-z0-9_]; the address keeps the id as it is.
  std::string element = id;
  // Ids that differ only in replaced characters share a path: a-b and a:b both give a_b.
  for (char& c : element)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  return "/org/orvalo/fake/track/" + element;
}
std::string FakeMprisApp::trackAddress(const std::string& id) { return "https://open.fake.invalid/track/" + id; }

// Everything is registered before the name is requested, so a client that sees the name finds a
// complete player. If a bus step throws, returning nullptr destroys the half-built app; quit()
// copes with that, as it returns at once without a connection and joins the thread only if it was
// started.
std::unique_ptr<FakeMprisApp> FakeMprisApp::start(const std::string& busName) {
  std::unique_ptr<FakeMprisApp> app(new FakeMprisApp);
  State* s = app->state_.get();
  s->busName = busName;
  try {
    s->connection = sdbus::createSessionBusConnection();
    s->object = sdbus::createObject(*s->connection, kPath);
    auto& o = *s->object;
    // Raise and Quit are only recorded. A Quit from the bus does not end the app; the test does
    // that through quit().
    o.registerMethod("Raise").onInterface(kRoot).implementedAs([s] { s->log("Raise"); });
    o.registerMethod("Quit").onInterface(kRoot).implementedAs([s] { s->log("Quit"); });
    o.registerProperty("Identity").onInterface(kRoot).withGetter([] { return std::string("Fake music app"); });
    o.registerProperty("CanQuit").onInterface(kRoot).withGetter([] { return true; });
    o.registerProperty("CanRaise").onInterface(kRoot).withGetter([] { return true; });
    o.registerProperty("HasTrackList").onInterface(kRoot).withGetter([] { return false; });
    o.registerProperty("SupportedUriSchemes").onInterface(kRoot).withGetter([] { return std::vector<std::string>{"spotify"}; });
    o.registerProperty("SupportedMimeTypes").onInterface(kRoot).withGetter([] { return std::vector<std::string>{}; });

    o.registerMethod("Play").onInterface(kPlayer).implementedAs([s] {
      s->log("Play");
      {
        std::lock_guard lock(s->mutex);
        // With nothing loaded the call is logged and answered, but the status stays and no signal
        // goes out.
        if (s->current < 0) return;
        s->status = "Playing";
      }
      s->emit({"PlaybackStatus"});
    });
    o.registerMethod("Pause").onInterface(kPlayer).implementedAs([s] {
      s->log("Pause");
      {
        std::lock_guard lock(s->mutex);
        // A stopped player stays stopped, though the signal is sent either way.
        if (s->status == "Playing") s->status = "Paused";
      }
      s->emit({"PlaybackStatus"});
    });
    o.registerMethod("PlayPause").onInterface(kPlayer).implementedAs([s] {
      s->log("PlayPause");
      {
        std::lock_guard lock(s->mutex);
        s->status = s->status == "Playing" ? "Paused" : "Playing";
      }
      s->emit({"PlaybackStatus"});
    });
    o.registerMethod("Stop").onInterface(kPlayer).implementedAs([s] {
      s->log("Stop");
      {
        std::lock_guard lock(s->mutex);
        // The current index is kept, so a later Play starts the same track again from the
        // beginning.
        s->status = "Stopped";
        s->positionUs = 0;
      }
      s->emit({"PlaybackStatus"});
    });
    o.registerMethod("Next").onInterface(kPlayer).implementedAs([s] {
      s->log("Next");
      int next;
      bool playing;
      {
        std::lock_guard lock(s->mutex);
        // Only a Playlist loop wraps here. A Track loop repeats in endTrack() but does not hold
        // back an explicit skip. When step() gives -1, nothing moves and nothing is signalled.
        next = s->step(s->current, 1, s->loop == "Playlist");
        playing = s->status == "Playing";
      }
      if (next >= 0) s->moveTo(next, playing);
    });
    o.registerMethod("Previous").onInterface(kPlayer).implementedAs([s] {
      s->log("Previous");
      int previous;
      bool playing;
      {
        std::lock_guard lock(s->mutex);
        previous = s->step(s->current, -1, s->loop == "Playlist");
        // With no earlier playable track the current one begins again, as moveTo() with the same
        // index puts the position back to 0.
        if (previous < 0) previous = s->current;
        playing = s->status == "Playing";
      }
      s->moveTo(previous, playing);
    });
    o.registerMethod("Seek").onInterface(kPlayer).implementedAs([s](const int64_t& offsetUs) {
      s->log("Seek " + std::to_string(offsetUs));
      std::lock_guard lock(s->mutex);
      // Seeking back past the start lands on it: from 2000000 an offset of -5000000 gives 0.
      s->positionUs = std::max<int64_t>(0, s->positionUs + offsetUs);
    });
    o.registerMethod("SetPosition").onInterface(kPlayer).implementedAs(
        [s](const sdbus::ObjectPath& track, const int64_t& positionUs) {
          s->log("SetPosition " + std::string(track) + " " + std::to_string(positionUs));
          std::lock_guard lock(s->mutex);
          // MPRIS: ignored unless it names the current track and lies inside it.
          if (s->current < 0 || track != trackObjectPath(s->queue[size_t(s->current)].id)) return;
          // Both ends count as inside, so a 3000 ms track accepts 0 to 3000000.
          if (positionUs < 0 || positionUs > s->queue[size_t(s->current)].durationMs * 1000) return;
          s->positionUs = positionUs;
        });
    o.registerMethod("OpenUri").onInterface(kPlayer).implementedAs([s](const std::string& uri) {
      std::vector<Track> tracks;
      bool known = false;
      bool held = false;
      {
        std::lock_guard lock(s->mutex);
        auto it = s->contexts.find(uri);
        known = it != s->contexts.end();
        // A held open is pending before the test hears of it.
        if (known && s->holdOpens) {
          s->pendingOpen = it->second;
          held = true;
        } else if (known) {
          tracks = it->second;
        }
      }
      // Logged after the lock is released, and before an open that is not held is carried out, so
      // a test woken by waitForCall() can still see the previous track for a moment.
      s->log("OpenUri " + uri);
      // The thrown error goes back to the caller as a D-Bus error reply; the call stays in the
      // log.
      if (!known) throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "Unknown URI " + uri);
      if (!held) s->open(std::move(tracks));
    });
    o.registerProperty("PlaybackStatus").onInterface(kPlayer).withGetter([s] {
      std::lock_guard lock(s->mutex);
      return s->status;
    });
    o.registerProperty("LoopStatus").onInterface(kPlayer)
        .withGetter([s] {
          std::lock_guard lock(s->mutex);
          return s->loop;
        })
        .withSetter([s](const std::string& value) {
          s->log("Set LoopStatus " + value);
          {
            std::lock_guard lock(s->mutex);
            // An unknown value is ignored, though the attempt is still logged and signalled.
            if (value == "None" || value == "Track" || value == "Playlist") s->loop = value;
          }
          s->emit({"LoopStatus"});
        });
    o.registerProperty("Shuffle").onInterface(kPlayer)
        .withGetter([s] {
          std::lock_guard lock(s->mutex);
          return s->shuffle;
        })
        .withSetter([s](const bool& value) {
          s->log(std::string("Set Shuffle ") + (value ? "true" : "false"));
          {
            std::lock_guard lock(s->mutex);
            // The queue keeps its order; the flag only turns the direction that step() takes from
            // the current index.
            s->shuffle = value;
          }
          s->emit({"Shuffle"});
        });
    o.registerProperty("Metadata").onInterface(kPlayer).withGetter([s] { return s->metadata(); });
    o.registerProperty("Position").onInterface(kPlayer).withGetter([s] {
      std::lock_guard lock(s->mutex);
      return s->positionUs;
    });
    o.registerProperty("Rate").onInterface(kPlayer).withGetter([] { return 1.0; });
    o.registerProperty("MinimumRate").onInterface(kPlayer).withGetter([] { return 1.0; });
    o.registerProperty("MaximumRate").onInterface(kPlayer).withGetter([] { return 1.0; });
    o.registerProperty("Volume").onInterface(kPlayer).withGetter([] { return 1.0; });
    for (const char* flag : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
      o.registerProperty(flag).onInterface(kPlayer).withGetter([] { return true; });
    o.finishRegistration();
    s->connection->requestName(busName);
    // A bus that goes away ends the app's loop, not the test.
    s->loopThread = std::thread([s] {
      try {
        s->connection->enterEventLoop();
      } catch (const sdbus::Error&) {
      }
    });
  } catch (const sdbus::Error& error) {
    std::fprintf(stderr, "fake MPRIS app: %s\n", error.what());
    return nullptr;
  }
  return app;
}

void FakeMprisApp::addContext(const std::string& uri, std::vector<Track> tracks) {
  std::lock_guard lock(state_->mutex);
  state_->contexts[uri] = std::move(tracks);
}

void FakeMprisApp::markUnplayable(const std::string& id) {
  std::lock_guard lock(state_->mutex);
  state_->unplayable.insert(id);
}

void FakeMprisApp::holdOpens(bool hold) {
  std::lock_guard lock(state_->mutex);
  state_->holdOpens = hold;
}

void FakeMprisApp::releaseOpen() {
  std::optional<std::vector<Track>> tracks;
  {
    std::lock_guard lock(state_->mutex);
    // Taking the context out under the lock makes a second release do nothing, and leaves open()
    // free to lock for itself.
    tracks.swap(state_->pendingOpen);
  }
  if (tracks) state_->open(std::move(*tracks));
}

void FakeMprisApp::setPosition(int64_t positionMs) {
  std::lock_guard lock(state_->mutex);
  state_->positionUs = positionMs * 1000;
}

void FakeMprisApp::endTrack() {
  State* s = state_.get();
  int next;
  {
    std::lock_guard lock(s->mutex);
    if (s->current < 0) return;
    // When index 2 of three playable tracks ends without shuffle, None gives -1, Track gives 2
    // again and Playlist gives 0. A Track loop bypasses step(), so it does not look at unplayable
    // marks.
    next = s->loop == "Track" ? s->current : s->step(s->current, 1, s->loop == "Playlist");
  }
  // The current index stays on the finished track, so its metadata does not change and only the
  // status is signalled.
  if (next < 0) {
    {
      std::lock_guard lock(s->mutex);
      s->status = "Stopped";
      s->positionUs = 0;
    }
    s->emit({"PlaybackStatus"});
    return;
  }
  s->moveTo(next, true);
}

// The order matters: the loop thread is joined before the object and connection it uses are
// destroyed, and the object goes before the connection it was created on. A null connection marks
// an app that never connected or has already quit.
void FakeMprisApp::quit() {
  State* s = state_.get();
  if (!s->connection) return;
  try {
    // This can throw when the bus has gone away, and the rest of the teardown has to happen
    // anyway.
    s->connection->releaseName(s->busName);
  } catch (const sdbus::Error&) {
  }
  s->connection->leaveEventLoop();
  if (s->loopThread.joinable()) s->loopThread.join();
  s->object.reset();
  s->connection.reset();
}

std::vector<std::string> FakeMprisApp::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

void FakeMprisApp::clearCalls() {
  std::lock_guard lock(state_->mutex);
  state_->calls.clear();
}

bool FakeMprisApp::waitForCall(const std::string& call, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Entries already logged count, so a call that came before the wait is found at once; call
  // clearCalls() beforehand to wait for a new one. The whole text has to match, arguments
  // included.
  return state_->changed.wait_for(lock, limit, [&] {
    for (const auto& c : state_->calls)
      if (c == call) return true;
    return false;
  });
}

std::string FakeMprisApp::playbackStatus() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

std::string FakeMprisApp::currentTrackId() const {
  std::lock_guard lock(state_->mutex);
  // After a stop this still gives the stopped track's id; the empty string means nothing is
  // loaded.
  return state_->current >= 0 ? state_->queue[size_t(state_->current)].id : std::string();
}

int64_t FakeMprisApp::positionMs() const {
  std::lock_guard lock(state_->mutex);
  // Integer division drops the remainder, so 1500999 microseconds read as 1500.
  return state_->positionUs / 1000;
}

bool FakeMprisApp::shuffle() const {
  std::lock_guard lock(state_->mutex);
  return state_->shuffle;
}

std::string FakeMprisApp::loopStatus() const {
  std::lock_guard lock(state_->mutex);
  return state_->loop;
}

}  // namespace fakes
