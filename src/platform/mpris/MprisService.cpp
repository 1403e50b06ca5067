/*
 * Serves the player to desktop controls over MPRIS: remote calls go to the handler, and published
 * track data is answered from State. create() connects once on the caller's thread, then a
 * BusEventLoop serves the connection and calls connect() again after a loss. Publishing stores the
 * new data under one mutex, then announces the changed property names under another, and the
 * property getters supply the values. Position is not stored as it advances but worked out from
 * the last publish and the clock whenever it is asked for.
 */
#include "platform/mpris/MprisService.h"

#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Paths.h"
#include "platform/RunLeftovers.h"
#include "platform/Url.h"
#include "platform/Utf8.h"
#include "platform/dbus/BusEventLoop.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

using Metadata = std::map<std::string, sdbus::Variant>;

constexpr double kMicroseconds = 1e6;
constexpr std::string_view kArtworkPrefix = "artwork-";
constexpr double kJpegQuality = 0.9;

// Zero, negative, NaN and infinite input all give 0. The upper cut-off keeps the product in range
// for llround: 9.2e12 seconds are 9.2e18 microseconds, just below INT64_MAX. An ordinary value
// such as 1.5 gives 1500000.
int64_t toMicroseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  if (seconds >= 9.2e12) return INT64_MAX;
  return static_cast<int64_t>(std::llround(seconds * kMicroseconds));
}

// D-Bus refuses strings that are not UTF-8 or hold a NUL (tags and file names can): malformed
// bytes become U+FFFD, and so does NUL, so one bad title cannot hide the whole Metadata.
std::string validUtf8(const std::string& text) {
  std::string out = platform::repairedUTF8(text);
  // The replacement is three bytes long, so the search goes on at + 3, just behind it.
  for (size_t at = out.find('\0'); at != std::string::npos; at = out.find('\0', at + 3))
    out.replace(at, 1, "\xEF\xBF\xBD");
  return out;
}

const char* statusName(MprisService::PlaybackStatus status) {
  switch (status) {
    case MprisService::PlaybackStatus::Playing: return "Playing";
    case MprisService::PlaybackStatus::Paused: return "Paused";
    case MprisService::PlaybackStatus::Stopped: break;
  }
  return "Stopped";
}

}  // namespace

// Two mutexes that must not be nested the wrong way round: emitting a property change under
// busMutex runs the getters, which take mutex. Code that holds mutex must therefore release it
// before it takes busMutex, or the two can deadlock. Methods ending in Locked expect the caller to
// hold mutex already.
struct MprisService::State {
  RemoteCommandHandler* handler = nullptr;
  Options options;
  // The bus objects are made anew when the bus comes back (on the loop's thread) and used from
  // any thread: busMutex guards them and the name.
  mutable std::mutex busMutex;
  std::string busName;
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> object;
  std::unique_ptr<BusEventLoop> loop;

  mutable std::mutex mutex;
  std::optional<NowPlayingInfo> info;
  PlaybackStatus status = PlaybackStatus::Stopped;
  std::chrono::steady_clock::time_point publishedAt{};
  fs::path artworkFile;
  std::shared_ptr<const Image> artworkSource;  // the picture artworkFile was made from
  uint64_t artworkCount = 0;

  // Whether two publishes show the same Metadata (the elapsed time and rate are not in it).
  static bool sameMetadata(const NowPlayingInfo& a, const NowPlayingInfo& b) {
    // The artwork is not compared here either; setNowPlayingInfo() checks it on its own through
    // artworkSource.
    return a.trackIdentifier == b.trackIdentifier && a.title == b.title && a.albumTitle == b.albumTitle &&
           a.artist == b.artist && a.composer == b.composer && a.genre == b.genre &&
           a.albumTrackNumber == b.albumTrackNumber && a.discNumber == b.discNumber &&
           a.playbackDuration == b.playbackDuration;
  }

  fs::path artworkFolder() const { return options.artworkFolder.empty() ? defaultArtworkFolder() : options.artworkFolder; }
  static fs::path defaultArtworkFolder() { return Paths::home() / "Caches" / "NowPlaying"; }

  // SetPosition compares the client's track id with this same text, so the path served in Metadata
  // and the one checked there cannot drift apart.
  std::string trackPathLocked() const {
    return info ? kTrackPathPrefix + std::to_string(info->trackIdentifier) : kNoTrackPath;
  }

  double durationLocked() const { return info && info->playbackDuration ? *info->playbackDuration : 0.0; }

  // While playing, the time since the last publish is added, scaled by the rate: published at 30 s
  // with rate 1.5, four seconds later it is 30 + 4 * 1.5 = 36 s, or 35 s if the track is only 35 s
  // long. A clock that steps back adds nothing, and a length of 0 means unknown, so it sets no
  // limit.
  int64_t positionLocked() const {
    if (!info) return 0;
    double seconds = info->elapsedPlaybackTime.value_or(0.0);
    if (status == PlaybackStatus::Playing) {
      const std::chrono::duration<double> since = options.clock() - publishedAt;
      seconds += std::max(0.0, since.count()) * info->playbackRate;
    }
    if (const double length = durationLocked(); length > 0) seconds = std::min(seconds, length);
    return toMicroseconds(seconds);
  }

  // The track id is always present, even with nothing published; other fields are left out when
  // empty or unknown rather than sent as blank values.
  Metadata metadataLocked() const {
    Metadata metadata;
    metadata["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(trackPathLocked()));
    if (!info) return metadata;
    const auto text = [&](const char* key, const std::optional<std::string>& value) {
      if (value && !value->empty()) metadata[key] = sdbus::Variant(validUtf8(*value));
    };
    // MPRIS types these fields as lists of strings, so the one string is wrapped in a vector; sent
    // bare, it would have the wrong D-Bus type.
    const auto list = [&](const char* key, const std::optional<std::string>& value) {
      if (value && !value->empty()) metadata[key] = sdbus::Variant(std::vector<std::string>{validUtf8(*value)});
    };
    // The value goes out as a signed 32-bit integer, so a larger one is left out instead of
    // wrapping to a wrong number; 0 counts as not set.
    const auto number = [&](const char* key, uint64_t value) {
      if (value > 0 && value <= INT32_MAX) metadata[key] = sdbus::Variant(static_cast<int32_t>(value));
    };
    text("xesam:title", info->title);
    text("xesam:album", info->albumTitle);
    list("xesam:artist", info->artist);
    list("xesam:composer", info->composer);
    list("xesam:genre", info->genre);
    number("xesam:trackNumber", info->albumTrackNumber);
    number("xesam:discNumber", info->discNumber);
    if (const double length = durationLocked(); length > 0) metadata["mpris:length"] = sdbus::Variant(toMicroseconds(length));
    if (!artworkFile.empty()) metadata["mpris:artUrl"] = sdbus::Variant(validUtf8(Url::fileUrl(artworkFile).string()));
    return metadata;
  }

  // Writes the new artwork (if any) and removes the previous file; runs without the lock held.
  fs::path writeArtwork(const std::shared_ptr<const Image>& artwork, uint64_t count) const {
    if (!artwork) return {};
    const auto jpeg = artwork->jpegRepresentation(kJpegQuality);
    if (!jpeg) return {};
    const fs::path folder = artworkFolder();
    // Errors from making the folder are not checked here: if it cannot be used, fopen fails below
    // and the result is an empty path, which publishes the track without a picture.
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    // A new name each time, so that a desktop that caches by URL shows the new picture; the
    // process id tells a later run whether this one still runs.
    const fs::path file = folder / (nameOfThisRun(kArtworkPrefix) + std::to_string(count) + ".jpg");
    // Written under another name in the same folder and renamed when complete, so the URL in
    // Metadata never leads to a half-written picture.
    const fs::path partial = fs::path(file).concat(".part");
    if (FILE* out = std::fopen(partial.c_str(), "wb")) {
      const bool written = std::fwrite(jpeg->data(), 1, jpeg->size(), out) == jpeg->size();
      // fclose comes first in the condition so that the file is closed even after a short write;
      // it also reports data that could not be flushed.
      if (std::fclose(out) == 0 && written) {
        fs::rename(partial, file, ec);
        if (!ec) return file;
      }
    }
    fs::remove(partial, ec);
    return {};
  }

  // Takes names only, since the values are read through the registered getters while the signal is
  // built. Call it without holding mutex, which those getters lock.
  void emitChanged(std::vector<std::string> names) {
    std::lock_guard lock(busMutex);
    if (!object) return;  // no bus now: whoever comes back reads the properties anew
    try {
      object->emitPropertiesChangedSignal(kPlayerInterface, names);
    } catch (const sdbus::Error&) {
      // A bus that went away: nobody is listening any more.
    }
  }

  // A target before the start becomes 0. The D-Bus methods call this and command() after releasing
  // mutex, so the handler may publish or read the position from within the call.
  void seek(double targetSeconds, uint64_t track) {
    if (handler) handler->remoteSeekRequested(std::max(0.0, targetSeconds), track);
  }

  void command(RemoteCommand command) {
    if (handler) handler->remoteCommandReceived(command);
  }

  // Runs for each new connection, on an object that connect() has not yet stored; the parameter
  // hides the member of the same name. finishRegistration() has to stay last, as it is what puts
  // the collected methods, properties and signals on the bus.
  void registerInterfaces(sdbus::IObject& object) {
    // Root interface.
    object.registerMethod("Raise").onInterface(kRootInterface).implementedAs([] {});
    object.registerMethod("Quit").onInterface(kRootInterface).implementedAs([] {});
    // The getter outlives this function, so it captures the value by copy; a reference would
    // dangle.
    const auto constant = [&](const char* interface, const char* name, auto value) {
      object.registerProperty(name).onInterface(interface).withGetter([value] { return value; });
    };
    constant(kRootInterface, "CanQuit", false);
    constant(kRootInterface, "CanRaise", false);
    constant(kRootInterface, "HasTrackList", false);
    constant(kRootInterface, "Identity", std::string("Orvalo"));
    constant(kRootInterface, "DesktopEntry", std::string("orvalo"));
    constant(kRootInterface, "SupportedUriSchemes", std::vector<std::string>{});
    constant(kRootInterface, "SupportedMimeTypes", std::vector<std::string>{});

    // Player interface: methods.
    const auto forward = [&](const char* name, RemoteCommand remote) {
      object.registerMethod(name).onInterface(kPlayerInterface).implementedAs([this, remote] { command(remote); });
    };
    forward("Next", RemoteCommand::NextTrack);
    forward("Previous", RemoteCommand::PreviousTrack);
    forward("Pause", RemoteCommand::Pause);
    forward("PlayPause", RemoteCommand::TogglePlayPause);
    forward("Stop", RemoteCommand::Stop);
    forward("Play", RemoteCommand::Play);
    object.registerMethod("Seek").onInterface(kPlayerInterface).withInputParamNames("Offset")
        .implementedAs([this](int64_t offset) {
          double target = 0;
          bool pastEnd = false;
          uint64_t track = 0;
          {
            // Position, length and track are read under one lock so that they belong together; the
            // track goes along so the handler can tell which one the jump was meant for.
            std::lock_guard lock(mutex);
            const double length = durationLocked();
            if (!info || length <= 0) return;  // CanSeek is false
            // Added as doubles, so an extreme offset cannot overflow. At 50 s of a 60 s track, an
            // offset of 20000000 gives 70 s and skips to the next track, while -80000000 gives -30
            // s, which seek() turns into 0.
            target = static_cast<double>(positionLocked()) / kMicroseconds + static_cast<double>(offset) / kMicroseconds;
            pastEnd = target > length;
            track = info->trackIdentifier;
          }
          if (pastEnd) command(RemoteCommand::NextTrack);
          else seek(target, track);
        });
    object.registerMethod("SetPosition").onInterface(kPlayerInterface).withInputParamNames("TrackId", "Position")
        .implementedAs([this](const sdbus::ObjectPath& track, int64_t position) {
          uint64_t identifier = 0;
          {
            std::lock_guard lock(mutex);
            const double length = durationLocked();
            // A request made for an earlier track no longer matches the current path and is
            // dropped, so a late click cannot move the new track. Out-of-range positions are
            // ignored, not clamped as in Seek.
            if (!info || length <= 0 || track != trackPathLocked() || position < 0) return;
            if (static_cast<double>(position) > length * kMicroseconds) return;
            identifier = info->trackIdentifier;
          }
          seek(static_cast<double>(position) / kMicroseconds, identifier);
        });
    object.registerMethod("OpenUri").onInterface(kPlayerInterface).withInputParamNames("Uri")
        .implementedAs([](const std::string&) {});

    // Player interface: properties.
    object.registerProperty("PlaybackStatus").onInterface(kPlayerInterface).withGetter([this] {
      std::lock_guard lock(mutex);
      return std::string(statusName(status));
    });
    object.registerProperty("Rate").onInterface(kPlayerInterface)
        .withGetter([] { return 1.0; }).withSetter([](const double&) {});
    constant(kPlayerInterface, "MinimumRate", 1.0);
    constant(kPlayerInterface, "MaximumRate", 1.0);
    object.registerProperty("Volume").onInterface(kPlayerInterface)
        .withGetter([] { return 1.0; }).withSetter([](const double&) {});
    object.registerProperty("Metadata").onInterface(kPlayerInterface).withGetter([this] {
      std::lock_guard lock(mutex);
      return metadataLocked();
    });
    // Position changes all the time, so it is declared as sending no change signal and
    // setNowPlayingInfo() does not list it; clients learn of jumps through Seeked.
    object.registerProperty("Position").onInterface(kPlayerInterface)
        .withGetter([this] {
          std::lock_guard lock(mutex);
          return positionLocked();
        })
        .withUpdateBehavior(sdbus::Flags::EMITS_NO_SIGNAL);
    // CanSeek also needs a known length, the same condition under which Seek and SetPosition act.
    // A name added here must also join the list that setNowPlayingInfo() announces, or clients
    // keep the old value.
    const auto whilePublished = [&](const char* name, bool needsLength) {
      object.registerProperty(name).onInterface(kPlayerInterface).withGetter([this, needsLength] {
        std::lock_guard lock(mutex);
        return info.has_value() && (!needsLength || durationLocked() > 0);
      });
    };
    whilePublished("CanGoNext", false);
    whilePublished("CanGoPrevious", false);
    whilePublished("CanPlay", false);
    whilePublished("CanPause", false);
    whilePublished("CanSeek", true);
    constant(kPlayerInterface, "CanControl", true);
    object.registerSignal("Seeked").onInterface(kPlayerInterface).withParameters<int64_t>("Position");
    object.finishRegistration();
  }

  // Connects to the session bus, owns a name there and serves the player; throws sdbus::Error
  // without a bus.
  sdbus::IConnection& connect() {
    // The new connection and object stay local until everything has worked: a throw on the way
    // destroys them, object first, and leaves the members untouched.
    auto newConnection = sdbus::createSessionBusConnection();
    std::string name = options.busName;
    try {
      newConnection->requestName(name);
    } catch (const sdbus::Error&) {
      // The plain name may already be owned, for instance by a second running copy; the process id
      // makes this one distinct, such as ".instance4321" at the end. If that fails too, the error
      // goes to the caller.
      name = options.busName + ".instance" + std::to_string(::getpid());
      newConnection->requestName(name);
    }
    auto newObject = sdbus::createObject(*newConnection, kObjectPath);
    registerInterfaces(*newObject);
    std::lock_guard lock(busMutex);
    busName = std::move(name);
    object = std::move(newObject);
    connection = std::move(newConnection);
    return *connection;
  }

  void dropBus() {
    // The object is registered on the connection, so it goes first. With it gone, emitChanged()
    // and seeked() do nothing until connect() stores a new one.
    std::lock_guard lock(busMutex);
    object.reset();
    connection.reset();
  }
};

std::unique_ptr<MprisService> MprisService::create(RemoteCommandHandler* handler, Options options, Error* error) {
  auto state = std::make_unique<State>();
  state->handler = handler;
  state->options = std::move(options);
  try {
    sdbus::IConnection& connection = state->connect();
    // A bus that goes away ends only the service, which serves again once the bus is back; what
    // plays goes on meanwhile.
    State* raw = state.get();
    // The hooks may hold a bare pointer because State stays at the same address when its
    // unique_ptr moves into the service, and the destructor ends the loop before State goes.
    state->loop = std::make_unique<BusEventLoop>(
        "orvalo.mpris", connection,
        BusEventLoop::Hooks{[raw](const std::string&) { raw->dropBus(); },
                            [raw]() -> sdbus::IConnection& { return raw->connect(); }},
        state->options.reconnectInterval);
  } catch (const sdbus::Error& e) {
    state->dropBus();
    setError(error, kErrorDomain, kErrorNoBus, std::string("No session bus for MPRIS: ") + e.what());
    return nullptr;
  }
  return std::unique_ptr<MprisService>(new MprisService(std::move(state)));
}

MprisService::MprisService(std::unique_ptr<State> state) : state_(std::move(state)) {}

MprisService::~MprisService() {
  // Stopping the loop joins its thread, so no hook or D-Bus method can still be using State, or
  // storing a new connection, during the steps below.
  state_->loop.reset();
  {
    std::lock_guard lock(state_->busMutex);
    state_->object.reset();
    // Empty when the bus was lost and is not back yet; then there is no name to give up.
    if (state_->connection) {
      try {
        state_->connection->releaseName(state_->busName);
      } catch (const sdbus::Error&) {
      }
    }
  }
  std::error_code ec;
  if (!state_->artworkFile.empty()) fs::remove(state_->artworkFile, ec);
}

size_t MprisService::removeLeftoverArtwork(const fs::path& folder) {
  // An empty folder means the default one, just as in Options; a service with its own folder needs
  // that same folder passed here.
  return removeLeftoversOfEndedRuns(folder.empty() ? State::defaultArtworkFolder() : folder, kArtworkPrefix);
}

// May differ from the name in Options, and may change after a reconnect, so the caller gets a copy
// made under the lock.
std::string MprisService::busName() const {
  std::lock_guard lock(state_->busMutex);
  return state_->busName;
}

void MprisService::setNowPlayingInfo(std::optional<NowPlayingInfo> info) {
  // The elapsed time is published several times a second: only a new picture is written and
  // only properties whose values changed are announced.
  const std::shared_ptr<const Image> wanted = info ? info->artwork : nullptr;
  uint64_t count = 0;
  bool sameArtwork = false;
  {
    std::lock_guard lock(state_->mutex);
    // Compares the image objects, not their pixels. artworkSource keeps the old image alive, so a
    // new one cannot turn up at the same address and pass for it.
    sameArtwork = wanted == state_->artworkSource;
    // The number names the file and marks this publish as the latest. The picture is written
    // unlocked, so calls can overlap: if publish 7 is still writing when 8 starts, 7 later finds
    // the count at 8 and withdraws.
    count = ++state_->artworkCount;
  }
  const fs::path artwork = sameArtwork ? fs::path() : state_->writeArtwork(wanted, count);
  fs::path previous;
  std::vector<std::string> changed;
  {
    std::lock_guard lock(state_->mutex);
    if (count != state_->artworkCount) {
      // A later publish overtook this one: its picture stays, this one is dropped.
      std::error_code ec;
      if (!artwork.empty()) fs::remove(artwork, ec);
      return;
    }
    // Both are read before info is replaced, as they describe the old state that the new one is
    // compared with below.
    const bool had = state_->info.has_value();
    const bool hadLength = state_->durationLocked() > 0;
    // The order of the tests matters: sameMetadata() is reached only when both the old and the new
    // info exist, so neither dereference meets an empty optional.
    bool metadataChanged = !sameArtwork || had != info.has_value() ||
                           (info && !State::sameMetadata(*state_->info, *info));
    if (!sameArtwork) {
      previous = std::exchange(state_->artworkFile, artwork);
      // Stored even when writing failed and the file path is empty, so the same picture is not
      // encoded again at each publish.
      state_->artworkSource = wanted;
    }
    if (info) info->artwork.reset();  // the file holds it now
    const bool cleared = !info;
    state_->info = std::move(info);
    state_->publishedAt = state_->options.clock();
    // Without a track nothing can be playing, so clearing the info also stops the status and
    // announces it.
    if (cleared && state_->status != PlaybackStatus::Stopped) {
      state_->status = PlaybackStatus::Stopped;
      changed.push_back("PlaybackStatus");
    }
    if (metadataChanged) changed.push_back("Metadata");
    // The five are announced together even if just one changed: when a length becomes known, only
    // CanSeek turns true.
    if (had != state_->info.has_value() || hadLength != (state_->durationLocked() > 0))
      changed.insert(changed.end(), {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"});
  }
  std::error_code ec;
  // Deleted only after artworkFile has moved on, so Metadata does not hand out the path of a
  // removed file.
  if (!previous.empty() && previous != artwork) fs::remove(previous, ec);
  if (!changed.empty()) state_->emitChanged(std::move(changed));
}

void MprisService::setPlaybackStatus(PlaybackStatus status) {
  {
    std::lock_guard lock(state_->mutex);
    if (status == state_->status) return;
    // Position keeps counting from where it stands now.
    if (state_->info) {
      // Has to run before status changes, since positionLocked() counts on only while Playing.
      // Published at 10 s and paused 5 s later at rate 1, the track stays at 15 s instead of
      // falling back to 10; resetting publishedAt on resume keeps the length of the pause out.
      state_->info->elapsedPlaybackTime = static_cast<double>(state_->positionLocked()) / kMicroseconds;
      state_->publishedAt = state_->options.clock();
    }
    state_->status = status;
  }
  state_->emitChanged({"PlaybackStatus"});
}

// Sends the position as it is known here, so publish the new elapsed time before calling this.
void MprisService::seeked() {
  int64_t position = 0;
  {
    std::lock_guard lock(state_->mutex);
    position = state_->positionLocked();
  }
  std::lock_guard lock(state_->busMutex);
  if (!state_->object) return;
  try {
    state_->object->emitSignal("Seeked").onInterface(kPlayerInterface).withArguments(position);
  } catch (const sdbus::Error&) {
  }
}

int64_t MprisService::positionMicroseconds() const {
  std::lock_guard lock(state_->mutex);
  return state_->positionLocked();
}

}  // namespace platform
