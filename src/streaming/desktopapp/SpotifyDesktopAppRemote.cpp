#include "streaming/desktopapp/SpotifyDesktopAppRemote.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/dbus/BusEventLoop.h"
#include "streaming/desktopapp/MprisTrackUri.h"
#include "streaming/services/web/StreamingSettings.h"

namespace {

constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kBusDaemon = "org.freedesktop.DBus";
constexpr const char* kBusDaemonPath = "/org/freedesktop/DBus";
// Long enough for a busy app; a hung one fails the command instead of holding the queue.
constexpr auto kCallTimeout = std::chrono::seconds(5);
constexpr const char* kErrorDomain = "SpotifyDesktopAppRemote";
// An app answers a command before it carries it out: how often it is asked for its track while a
// change is awaited.
constexpr auto kTrackChangePoll = std::chrono::milliseconds(20);
// Skips at most, in one context.
constexpr int64_t kMaxSkips = 10000;

using PropertyMap = std::map<std::string, sdbus::Variant>;

template <typename T>
T variantOr(const PropertyMap& map, const std::string& key, T fallback) {
  auto it = map.find(key);
  if (it == map.end()) return fallback;
  try {
    return it->second.get<T>();
  } catch (const sdbus::Error&) {
    return fallback;
  }
}

std::string trackUriFromMetadata(const PropertyMap& metadata) {
  const auto trackId = variantOr<sdbus::ObjectPath>(metadata, "mpris:trackid", sdbus::ObjectPath{});
  return MprisTrackUri::fromMetadata(variantOr<std::string>(metadata, "xesam:url", ""), trackId);
}

SpotifyPlayerState stateFromProperties(const PropertyMap& properties) {
  SpotifyPlayerState state;
  const auto metadata = variantOr<PropertyMap>(properties, "Metadata", {});
  state.trackUri = trackUriFromMetadata(metadata);
  state.trackName = variantOr<std::string>(metadata, "xesam:title", "");
  state.durationMs = variantOr<int64_t>(metadata, "mpris:length", 0) / 1000;
  const auto artists = variantOr<std::vector<std::string>>(metadata, "xesam:artist", {});
  if (!artists.empty()) state.artistName = artists.front();
  state.albumName = variantOr<std::string>(metadata, "xesam:album", "");
  state.imageIdentifier = variantOr<std::string>(metadata, "mpris:artUrl", "");
  state.isPaused = variantOr<std::string>(properties, "PlaybackStatus", "Stopped") != "Playing";
  state.playbackPositionMs = variantOr<int64_t>(properties, "Position", 0) / 1000;
  state.isShuffling = variantOr<bool>(properties, "Shuffle", false);
  const std::string loop = variantOr<std::string>(properties, "LoopStatus", "None");
  state.repeatMode = loop == "Track" ? 1 : loop == "Playlist" ? 2 : 0;
  return state;
}

platform::Error errorFrom(const sdbus::Error& error) {
  return platform::Error{kErrorDomain, -1, error.getName() + ": " + error.getMessage(), {}};
}

}  // namespace

struct SpotifyDesktopAppRemote::State : std::enable_shared_from_this<SpotifyDesktopAppRemote::State> {
  std::string busName;
  std::chrono::milliseconds trackChangeWait{kTrackChangeWait};
  // Main thread only.
  SpotifyAppRemoteDelegate* delegate = nullptr;
  bool connected = false;
  bool subscribed = false;
  std::optional<std::string> token;
  // The track id of the last state read, for SetPosition.
  std::mutex trackMutex;
  sdbus::ObjectPath trackId;

  // Bus objects are made and used on `queue` only.
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IProxy> busDaemon;
  std::unique_ptr<sdbus::IProxy> player;
  std::unique_ptr<platform::BusEventLoop> loop;
  platform::DispatchQueue queue{"orvalo.spotify.desktopapp"};

  ~State() {
    // The queue's thread ends with the last task; the bus objects go with the event loop.
    loop.reset();
    player.reset();
    busDaemon.reset();
  }

  // The app is gone for us (it left the bus, or the bus went away).
  static void appGone(const std::weak_ptr<State>& weak) {
    platform::MainQueue::async([weak] {
      auto self = weak.lock();
      if (!self || !self->connected) return;
      self->connected = false;
      self->subscribed = false;
      if (self->delegate) self->delegate->appRemoteDidDisconnect();
    });
  }

  // The bus went away: its objects go, and the next call connects anew.
  void dropBus() {
    loop.reset();
    player.reset();
    busDaemon.reset();
    connection.reset();
  }

  bool ensureBus() {
    if (connection) return true;
    try {
      connection = sdbus::createSessionBusConnection();
      busDaemon = sdbus::createProxy(*connection, kBusDaemon, kBusDaemonPath);
      // Handlers hold the state by plain pointer: the event loop is left (and its thread joined)
      // before the state goes, and a handler that held the last reference would end the loop
      // from its own thread.
      State* raw = this;
      busDaemon->uponSignal("NameOwnerChanged")
          .onInterface(kBusDaemon)
          .call([raw](const std::string& name, const std::string&, const std::string& newOwner) {
            if (name != raw->busName || !newOwner.empty()) return;
            appGone(raw->weak_from_this());
          });
      busDaemon->finishRegistration();
      loop = std::make_unique<platform::BusEventLoop>(
          "orvalo.spotify.bus", *connection, platform::BusEventLoop::Hooks{[raw](const std::string&) {
            // The app is reported gone once its dead objects are, so a connect after the report
            // finds the bus anew.
            raw->queue.async([weak = raw->weak_from_this()] {
              auto self = weak.lock();
              if (!self) return;
              self->dropBus();
              appGone(weak);
            });
          }, {}});
      return true;
    } catch (const sdbus::Error&) {
      busDaemon.reset();
      connection.reset();
      return false;
    }
  }

  bool nameHasOwner() {
    if (!ensureBus()) return false;
    try {
      bool owned = false;
      busDaemon->callMethod("NameHasOwner").onInterface(kBusDaemon).withTimeout(kCallTimeout).withArguments(busName)
          .storeResultsTo(owned);
      return owned;
    } catch (const sdbus::Error&) {
      return false;
    }
  }

  bool activatable() {
    if (!ensureBus()) return false;
    try {
      std::vector<std::string> names;
      busDaemon->callMethod("ListActivatableNames").onInterface(kBusDaemon).withTimeout(kCallTimeout).storeResultsTo(names);
      for (const auto& name : names)
        if (name == busName) return true;
    } catch (const sdbus::Error&) {
    }
    return false;
  }

  bool start() {
    if (!ensureBus()) return false;
    try {
      uint32_t result = 0;
      busDaemon->callMethod("StartServiceByName").onInterface(kBusDaemon).withTimeout(kCallTimeout)
          .withArguments(busName, uint32_t(0)).storeResultsTo(result);
      return true;
    } catch (const sdbus::Error&) {
      return false;
    }
  }

  bool ensurePlayer() {
    if (player) return true;
    if (!ensureBus()) return false;
    try {
      player = sdbus::createProxy(*connection, busName, kMprisPath);
      State* raw = this;
      player->uponSignal("PropertiesChanged")
          .onInterface(kPropertiesInterface)
          .call([raw](const std::string& interface, const PropertyMap&, const std::vector<std::string>&) {
            if (interface != kPlayerInterface) return;
            // The signal carries only what changed: the whole state is read again.
            raw->queue.async([weak = raw->weak_from_this()] {
              auto self = weak.lock();
              if (!self) return;
              auto state = self->readState();
              if (!state) return;
              platform::MainQueue::async([weak, state = *state] {
                auto self = weak.lock();
                if (self && self->connected && self->subscribed && self->delegate)
                  self->delegate->playerStateDidChange(state);
              });
            });
          });
      player->finishRegistration();
      return true;
    } catch (const sdbus::Error&) {
      player.reset();
      return false;
    }
  }

  std::optional<SpotifyPlayerState> readState(std::optional<platform::Error>* error = nullptr) {
    if (!ensurePlayer()) return std::nullopt;
    try {
      PropertyMap properties;
      player->callMethod("GetAll").onInterface(kPropertiesInterface).withTimeout(kCallTimeout)
          .withArguments(std::string(kPlayerInterface)).storeResultsTo(properties);
      {
        const auto metadata = variantOr<PropertyMap>(properties, "Metadata", {});
        std::lock_guard lock(trackMutex);
        trackId = variantOr<sdbus::ObjectPath>(metadata, "mpris:trackid", sdbus::ObjectPath{});
      }
      return stateFromProperties(properties);
    } catch (const sdbus::Error& e) {
      if (error) *error = errorFrom(e);
      return std::nullopt;
    }
  }

  // The app carries a command out on its own time: its state once `done` holds for it, or the
  // last state read when that did not come within trackChangeWait.
  std::optional<SpotifyPlayerState> awaitState(const std::function<bool(const SpotifyPlayerState&)>& done) {
    const auto end = std::chrono::steady_clock::now() + trackChangeWait;
    for (;;) {
      auto state = readState();
      if ((state && done(*state)) || std::chrono::steady_clock::now() >= end) return state;
      std::this_thread::sleep_for(kTrackChangePoll);
    }
  }

  // MPRIS opens a context only at its start: the track is reached by skipping, one track change
  // at a time. The queue leaves out the context's tracks that cannot play, so a known track is
  // found by its URI rather than counted; one that the context never reaches plays alone.
  void playFrom(sdbus::IProxy& player, const std::string& contextUri, int64_t index, const std::string& trackUri) {
    auto call = [&player](const char* method) {
      player.callMethod(method).onInterface(kPlayerInterface).withTimeout(kCallTimeout);
    };
    auto open = [&player](const std::string& uri) {
      player.callMethod("OpenUri").onInterface(kPlayerInterface).withTimeout(kCallTimeout).withArguments(uri);
    };
    auto paused = [](const SpotifyPlayerState& state) { return state.isPaused; };
    auto state = readState();
    const std::string before = state ? state->trackUri : std::string();
    // The context may open on the track the app is at: its playing tells the open from the app
    // standing still, so the app stands first.
    if (state && !state->isPaused) {
      call("Pause");
      awaitState(paused);
    }
    open(contextUri);
    state = awaitState(
        [&](const SpotifyPlayerState& s) { return !s.trackUri.empty() && (s.trackUri != before || !s.isPaused); });
    std::string at = state ? state->trackUri : std::string();
    auto reached = [&](int64_t step) { return trackUri.empty() ? step >= index : at == trackUri; };
    if (reached(0)) return;
    // Skipped tracks are not heard.
    call("Pause");
    awaitState(paused);
    std::set<std::string> seen{at};
    bool found = false;
    for (int64_t step = 1; step <= kMaxSkips && !found; ++step) {
      call("Next");
      state = awaitState([&](const SpotifyPlayerState& s) { return !s.trackUri.empty() && s.trackUri != at; });
      const std::string next = state ? state->trackUri : std::string();
      // The context's end, or the whole of it gone round.
      if (next.empty() || next == at || !seen.insert(next).second) break;
      at = next;
      found = reached(step);
    }
    if (!found && !trackUri.empty()) {
      open(trackUri);
      return;
    }
    call("Play");
  }

  // Runs `call` on the queue and hands its outcome to `completion` on the main queue.
  void command(std::function<void(sdbus::IProxy&)> call, Completion completion) {
    std::weak_ptr<State> weak = weak_from_this();
    queue.async([weak, call = std::move(call), completion = std::move(completion)] {
      auto self = weak.lock();
      if (!self) return;
      std::optional<platform::Error> error;
      if (!self->ensurePlayer()) {
        error = platform::Error{kErrorDomain, -1, "The session bus is not reachable.", {}};
      } else {
        try {
          call(*self->player);
        } catch (const sdbus::Error& e) {
          error = errorFrom(e);
        }
      }
      if (completion) platform::MainQueue::async([completion, error] { completion(error); });
    });
  }
};

SpotifyDesktopAppRemote::SpotifyDesktopAppRemote(std::string busName, std::chrono::milliseconds trackChangeWait)
    : state_(std::make_shared<State>()) {
  state_->trackChangeWait = trackChangeWait;
  state_->busName = busName.empty() ? StreamingSettings::spotifyDesktopBusName() : std::move(busName);
}

SpotifyDesktopAppRemote::~SpotifyDesktopAppRemote() {
  state_->delegate = nullptr;
  // The bus objects are released on their own queue.
  std::shared_ptr<State> state = std::move(state_);
  platform::DispatchQueue::globalAsync([state]() mutable { state.reset(); });
}

void SpotifyDesktopAppRemote::setDelegate(SpotifyAppRemoteDelegate* delegate) { state_->delegate = delegate; }
bool SpotifyDesktopAppRemote::isConnected() const { return state_->connected; }
void SpotifyDesktopAppRemote::setAccessToken(const std::string& token) { state_->token = token; }
std::optional<std::string> SpotifyDesktopAppRemote::accessToken() const { return state_->token; }

bool SpotifyDesktopAppRemote::authorizeAndPlayURI(const std::string& uri) {
  bool opened = false;
  std::shared_ptr<State> state = state_;
  state->queue.sync([&] { opened = state->nameHasOwner() || (state->activatable() && state->start()); });
  if (!opened) return false;
  if (!uri.empty()) {
    state->command([uri](sdbus::IProxy& player) {
      player.callMethod("OpenUri").onInterface(kPlayerInterface).withTimeout(kCallTimeout).withArguments(uri);
    }, nullptr);
  }
  connect();
  return true;
}

void SpotifyDesktopAppRemote::connect() {
  std::weak_ptr<State> weak = state_;
  state_->queue.async([weak] {
    auto self = weak.lock();
    if (!self) return;
    const bool up = self->nameHasOwner() && self->ensurePlayer();
    platform::MainQueue::async([weak, up] {
      auto self = weak.lock();
      if (!self) return;
      if (!up) {
        if (self->delegate) self->delegate->appRemoteDidFailConnectionAttempt();
        return;
      }
      if (self->connected) return;
      self->connected = true;
      if (self->delegate) self->delegate->appRemoteDidEstablishConnection();
    });
  });
}

void SpotifyDesktopAppRemote::disconnect() {
  state_->connected = false;
  state_->subscribed = false;
}

bool SpotifyDesktopAppRemote::isAppInstalled() {
  bool installed = false;
  std::shared_ptr<State> state = state_;
  state->queue.sync([&] { installed = state->nameHasOwner() || state->activatable(); });
  return installed;
}

void SpotifyDesktopAppRemote::playContentItem(const std::string& contextUri, int64_t index, const std::string& trackUri,
                                              Completion completion) {
  State* raw = state_.get();
  state_->command(
      [raw, contextUri, index, trackUri](sdbus::IProxy& player) { raw->playFrom(player, contextUri, index, trackUri); },
      std::move(completion));
}

namespace {
std::function<void(sdbus::IProxy&)> plainCall(const char* method) {
  return [method](sdbus::IProxy& player) {
    player.callMethod(method).onInterface(kPlayerInterface).withTimeout(kCallTimeout);
  };
}
}  // namespace

void SpotifyDesktopAppRemote::resume(Completion completion) { state_->command(plainCall("Play"), std::move(completion)); }
void SpotifyDesktopAppRemote::pause(Completion completion) { state_->command(plainCall("Pause"), std::move(completion)); }
void SpotifyDesktopAppRemote::skipToNext(Completion completion) { state_->command(plainCall("Next"), std::move(completion)); }
void SpotifyDesktopAppRemote::skipToPrevious(Completion completion) {
  state_->command(plainCall("Previous"), std::move(completion));
}

void SpotifyDesktopAppRemote::seekToPosition(int64_t positionMs, Completion completion) {
  State* raw = state_.get();
  state_->command(
      [raw, positionMs](sdbus::IProxy& player) {
        sdbus::ObjectPath track;
        {
          std::lock_guard lock(raw->trackMutex);
          track = raw->trackId;
        }
        // SetPosition names the track it is meant for; without a known one there is nothing to seek.
        if (track.empty()) throw sdbus::Error("org.orvalo.NoTrack", "No track is loaded.");
        player.callMethod("SetPosition").onInterface(kPlayerInterface).withTimeout(kCallTimeout)
            .withArguments(track, int64_t(positionMs * 1000));
      },
      std::move(completion));
}

void SpotifyDesktopAppRemote::setShuffle(bool shuffle, Completion completion) {
  state_->command([shuffle](sdbus::IProxy& player) { player.setProperty("Shuffle").onInterface(kPlayerInterface).toValue(shuffle); },
                  std::move(completion));
}

void SpotifyDesktopAppRemote::setRepeatMode(uint32_t mode, Completion completion) {
  const std::string loop = mode == 1 ? "Track" : mode == 2 ? "Playlist" : "None";
  state_->command([loop](sdbus::IProxy& player) { player.setProperty("LoopStatus").onInterface(kPlayerInterface).toValue(loop); },
                  std::move(completion));
}

void SpotifyDesktopAppRemote::getPlayerState(StateHandler handler) {
  std::weak_ptr<State> weak = state_;
  state_->queue.async([weak, handler = std::move(handler)] {
    auto self = weak.lock();
    if (!self) return;
    std::optional<platform::Error> error;
    auto state = self->readState(&error);
    if (!state && !error) error = platform::Error{kErrorDomain, -1, "The session bus is not reachable.", {}};
    platform::MainQueue::async([handler, state, error] {
      if (handler) handler(state, error);
    });
  });
}

void SpotifyDesktopAppRemote::subscribeToPlayerState(Completion completion) {
  state_->subscribed = true;
  if (completion) platform::MainQueue::async([completion] { completion(std::nullopt); });
}
