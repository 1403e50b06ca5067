// sound-server-window: the program in its real window over the desktop's sound server, reached as
// desktop programs reach it (ALSA's "default" through the sound server's ALSA plug-in, the
// server's socket in the runtime folder).
//   hung:    a server that accepts and never answers: the window shows, and a click on the
//            library tab opens it, while the program's connection to the server still waits
//            (the server's client library gives up after half a minute).
//   streams: a PulseAudio of the check's own with one null sink: a song clicked plays, the play
//            button pauses it; paused, the server holds at most one stream of the program and
//            none that plays; the surround switch turned on and off while the song plays keeps
//            that one stream (the format stays).
//   held-next: a FLAC song then an MP3 song of the imported library, played through that
//            PulseAudio: ⏭ pressed near the FLAC song's end and held across it winds on into the
//            MP3 song, never back to the FLAC song's start; held across the end of the MP3 song,
//            the last, the player stops there and does not start it again.
//   sound-server-window hung|streams|held-next [--out DIR]   (ctest runs it with xvfb-run, in English and
//            in Japanese)
// Exit status 0 when every step holds, 77 when the X server offers no XTest or the sound
// server's ALSA plug-in (or PulseAudio, or for held-next the ffmpeg tool) is not installed.
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QThread>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "playback/control/MusicPlayManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicPlaySlider.h"
#include "screens/nowplaying/MusicViewController.h"
#include "settings/ui/surround/OvSurroundViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "sound-server-window";
constexpr uint32_t kRateHz = 44100;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

int skip(const std::string& why) {
  std::fprintf(stderr, "%s: skipped: %s\n", kWho, why.c_str());
  return windowcheck::kSkipped;
}

// The sound server's ALSA plug-in, where Debian puts ALSA's plug-ins.
bool havePulsePlugin() {
  std::error_code ec;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib", "/usr/lib/alsa-lib",
                          "/usr/lib64/alsa-lib"})
    if (std::filesystem::exists(std::filesystem::path(dir) / "libasound_module_pcm_pulse.so", ec)) return true;
  return false;
}

// The runtime folder made the process's, and ALSA's "default" made the sound server's plug-in.
bool routeThroughSoundServer(const std::filesystem::path& home, const std::filesystem::path& runtime) {
  std::error_code ec;
  std::filesystem::create_directories(runtime / "pulse", ec);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::unsetenv("PULSE_SERVER");
  const std::filesystem::path config = home / "asoundrc";
  std::ofstream(config) << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
  ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  return std::filesystem::is_directory(runtime / "pulse");
}

// A server at the socket that takes every connection and never says a word; it notes each
// connection its peer closes.
class SilentServer {
 public:
  explicit SilentServer(const std::filesystem::path& socketPath) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) return;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    if (::pipe(stop_) != 0) return;
    thread_ = std::thread([this] { run(); });
  }
  ~SilentServer() {
    if (thread_.joinable()) {
      [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {fd_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
  }
  bool ok() const { return thread_.joinable(); }
  int accepted() const { return accepted_.load(); }
  int closedByPeer() const { return closed_.load(); }

 private:
  void run() {
    std::vector<int> open;
    std::vector<char> sink(4096);
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
      for (int c : open) fds.push_back({c, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) break;
      if (fds[1].revents & POLLIN) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          open.push_back(c);
          ++accepted_;
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // What the client sends is read and never answered; its end is noted.
        if (::recv(fds[i].fd, sink.data(), sink.size(), MSG_DONTWAIT) == 0 || (fds[i].revents & (POLLHUP | POLLERR))) {
          ::close(fds[i].fd);
          std::erase(open, fds[i].fd);
          ++closed_;
        }
      }
    }
    for (int c : open) ::close(c);
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
};

int checkHung(int argc, char** argv, const QString& out, const windowcheck::FreshHome& home) {
  const std::filesystem::path runtime = std::filesystem::path(home.root()) / "run";
  if (!routeThroughSoundServer(home.root(), runtime)) return fail("cannot make the runtime folder");
  SilentServer server(runtime / "pulse" / "native");
  if (!server.ok()) return fail("cannot listen at the sound server's socket");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window, false); !wrong.empty()) return fail(wrong);
  const int closedAtShow = server.closedByPeer();
  if (!waitFor([&] { return server.accepted() > 0; })) return fail("the program never reached the sound server");
  if (closedAtShow > 0)
    return fail("the window showed only after the program gave up waiting for the sound server (" +
                std::to_string(closedAtShow) + " connection(s) timed out first)");
  windowcheck::screenshot(out, "sound-server-hung-1-window");
  if (!windowcheck::openLibrary(hands, *window, DeviceTypeiTunes, kWho)) return fail("the library tab did not open");
  windowcheck::settle();
  windowcheck::screenshot(out, "sound-server-hung-2-library");
  if (server.closedByPeer() > 0) return fail("the library tab opened only after the program gave up on the sound server");
  std::printf("%s: the window showed and the library tab opened while the sound server kept silent\n", kWho);
  return 0;
}

// PulseAudio started for the check, on its own socket in the runtime folder, with one null sink.
class PrivatePulse {
 public:
  PrivatePulse(const std::filesystem::path& home, const std::filesystem::path& runtime) : runtime_(runtime) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string socket = "module-native-protocol-unix auth-anonymous=1 socket=" + (runtime / "pulse" / "native").string();
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("PULSE_STATE_PATH", (home / "pulse-state").c_str(), 1);
      ::setenv("PULSE_RUNTIME_PATH", (runtime / "pulse").c_str(), 1);
      const std::string log = (home / "pulse.log").string();
      if (FILE* f = std::freopen(log.c_str(), "w", stderr)) (void)f;
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
               "--disable-shm=yes", "--use-pid-file=no", "-L", socket.c_str(), "-L", "module-null-sink sink_name=check",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PrivatePulse() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const {
    return pid_ > 0 && waitFor([&] { return run("info").find("Server Name") != std::string::npos; });
  }
  // What pactl says, run against this server.
  std::string run(const std::string& args) const {
    const std::string command = "env LC_ALL=C LANGUAGE= XDG_RUNTIME_DIR=" + runtime_.string() + " PULSE_SERVER=unix:" +
                                (runtime_ / "pulse" / "native").string() + " pactl " + args + " 2>/dev/null";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
      ::pclose(pipe);
    }
    return text;
  }

 private:
  std::filesystem::path runtime_;
  pid_t pid_ = -1;
};

struct Streams {
  std::set<int> indexes;  // sink inputs of this process
  int playing = 0;        // of them, not corked
};

Streams streamsOfThisProcess(const PrivatePulse& pulse) {
  Streams streams;
  std::istringstream text(pulse.run("list sink-inputs"));
  std::string line;
  int index = -1;
  bool corked = false;
  auto end = [&](int pid) {
    if (index >= 0 && pid == ::getpid()) {
      streams.indexes.insert(index);
      if (!corked) ++streams.playing;
    }
  };
  while (std::getline(text, line)) {
    if (line.rfind("Sink Input #", 0) == 0) {
      index = std::atoi(line.c_str() + 12);
      corked = false;
    } else if (line.find("Corked: yes") != std::string::npos) {
      corked = true;
    } else if (auto at = line.find("application.process.id = \""); at != std::string::npos) {
      end(std::atoi(line.c_str() + at + 26));
    }
  }
  return streams;
}

std::string describe(const Streams& s) {
  std::string text = std::to_string(s.indexes.size()) + " stream(s) (";
  for (int i : s.indexes) text += "#" + std::to_string(i) + " ";
  return text + std::to_string(s.playing) + " not corked)";
}

int checkStreams(int argc, char** argv, const QString& out, const windowcheck::FreshHome& home) {
  if (!windowcheck::onPath("pulseaudio") || !windowcheck::onPath("pactl")) return skip("PulseAudio is not installed");
  const std::filesystem::path runtime = std::filesystem::path(home.root()) / "run";
  if (!routeThroughSoundServer(home.root(), runtime)) return fail("cannot make the runtime folder");
  PrivatePulse pulse(home.root(), runtime);
  if (!pulse.ready()) {
    std::ifstream log(std::filesystem::path(home.root()) / "pulse.log");
    std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    return fail("the check's PulseAudio did not start");
  }
  std::filesystem::create_directories(home.documents());
  // Long enough to stay playing through every step.
  if (!windowcheck::writeFlac(home.documents() / "Harbour Lights.flac",
                              {{"TITLE", "Harbour Lights"}, {"ALBUM", "Tides"}, {"ARTIST", "Eastfield"}}, kRateHz, 16,
                              kRateHz * 240, [](uint32_t frame, int channel) {
                                return windowcheck::toneSample(330.0, kRateHz, frame, channel);
                              }))
    return fail("cannot write the song");

  // With the settings screens: Surround is opened from now playing at the end.
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window, false); !wrong.empty()) return fail(wrong);
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return fail("the song was never indexed");
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px");
  if (std::string wrong = windowcheck::clickFirstImportedSong(hands, *window, "Harbour Lights", kWho); !wrong.empty())
    return fail(wrong);
  if (!waitFor([&] { return player.isPlaying() && player.selectedMediaItemCurrentPosition() > 1.0; }))
    return fail("the clicked song did not play");
  Streams playing;
  if (!waitFor([&] { return (playing = streamsOfThisProcess(pulse)).playing >= 1; }))
    return fail("playing, the program has no stream on the sound server");
  // A stream on its way out (the output opened again when the server's first answer came late,
  // on a busy machine) may still be listed for a moment: what stays is what is counted.
  waitFor([&] { return (playing = streamsOfThisProcess(pulse)).indexes.size() == 1; }, std::chrono::seconds(10));
  if (playing.indexes.size() != 1) return fail("playing one song, the program holds " + describe(playing));
  std::printf("%s: playing: %s\n", kWho, describe(playing).c_str());
  windowcheck::settle();
  windowcheck::screenshot(out, "sound-server-streams-1-playing");

  // Paused by now playing's play button: nothing of the program plays on the server.
  if (std::string wrong = windowcheck::openNowPlayingByArtwork(hands, *window); !wrong.empty()) return fail(wrong);
  auto playButton = [window]() -> QWidget* {
    auto* music = windowcheck::visible<MusicViewController>(*window);
    return music ? music->findChild<QPushButton*>(QStringLiteral("oPlayPauseBtn")) : nullptr;
  };
  if (!windowcheck::clickWhenSteady(hands, playButton)) return fail("the play button could not be clicked to pause");
  if (!waitFor([&] { return !player.isPlaying(); })) return fail("the click did not pause the song");
  Streams paused;
  const bool quiet = waitFor([&] {
    paused = streamsOfThisProcess(pulse);
    return paused.playing == 0 && paused.indexes.size() <= 1;
  });
  windowcheck::screenshot(out, "sound-server-streams-2-paused");
  if (!quiet) return fail("paused, the program holds " + describe(paused) + " on the sound server");
  std::printf("%s: paused: %s\n", kWho, describe(paused).c_str());

  if (!windowcheck::clickWhenSteady(hands, playButton)) return fail("the play button could not be clicked to resume");
  if (!waitFor([&] { return player.isPlaying(); })) return fail("the click did not resume the song");
  Streams resumed;
  if (!waitFor([&] { return (resumed = streamsOfThisProcess(pulse)).playing == 1; }))
    return fail("resumed, the program plays on " + describe(resumed));
  if (resumed.indexes.size() != 1) return fail("resumed, the program holds " + describe(resumed));

  // The surround switch on and off while the song plays: the format stays, and so does the stream.
  for (const bool on : {true, false}) {
    player.setSurroundOn(on);
    windowcheck::settle();
    if (!waitFor([&] { return player.isPlaying() && player.surroundOn() == on; }))
      return fail("the surround switch did not take");
    const Streams after = streamsOfThisProcess(pulse);
    if (after.indexes != resumed.indexes)
      return fail(std::string("surround turned ") + (on ? "on" : "off") + " changed the program's stream from " +
                  describe(resumed) + " to " + describe(after));
  }
  std::printf("%s: the surround switch kept %s\n", kWho, describe(resumed).c_str());
  player.pause();
  return 0;
}


// The window's ⏭ pressed and held while `past` holds of nothing yet: a user winding on. The
// playing song's positions are watched until `done` holds, then the button is let go. "" when no
// song played again from an earlier place, else what happened.
std::string holdNext(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player,
                     const std::function<bool()>& done, const std::string& what) {
  auto* music = windowcheck::visible<MusicViewController>(window);
  QWidget* next = music ? music->findChild<QPushButton*>(QStringLiteral("oGoForwardBtn")) : nullptr;
  if (!next || !next->isVisible()) return "now playing's ⏭ is not shown";
  const int64_t index = player.selectedMediaItemIndex();
  double last = player.selectedMediaItemCurrentPosition();
  // Wound: the song went on more than twice as fast as it plays.
  const double startedAt = last;
  const auto pressedAt = std::chrono::steady_clock::now();
  bool wound = false;
  std::string wrong;
  hands.moveTo(next->mapToGlobal(next->rect().center()));
  hands.button(true);
  const bool ended = waitFor([&] {
    if (player.selectedMediaItemIndex() == index) {
      const double now = player.selectedMediaItemCurrentPosition();
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressedAt).count();
      if (now - startedAt > 2.0 * elapsed + 1.0) wound = true;
      // The seek position reports only move on while winding; a step back of seconds is a start.
      if (now + 2.0 < last && player.isPlaying() && wrong.empty())
        wrong = what + ": the held ⏭ took the song back from " + std::to_string(last) + " s to " + std::to_string(now) + " s";
      last = std::max(last, now);
    }
    return !wrong.empty() || done();
  });
  hands.button(false);
  if (!wrong.empty()) return wrong;
  if (!ended) return what + ": the held ⏭ neither went on nor ended";
  // Held across the end either way; a busy machine may play the last stretch before the wind.
  std::printf("%s: %s: %s across the end\n", kWho, what.c_str(), wound ? "wound" : "played (not wound)");
  return "";
}

// What now playing must keep showing: "" when its meter area and breadcrumb show, else which not.
std::string meterAndBreadcrumb(MusicViewController& music) {
  auto* area = music.findChild<QWidget*>(QStringLiteral("oVisualizerArea"));
  auto* crumbs = music.findChild<QWidget*>(QStringLiteral("oBreadCrumbsLbl"));
  std::string missing;
  if (music.closeVisualizer()) missing += "the meters are closed; ";
  if (!area || !area->isVisible()) missing += "no meter area; ";
  if (!crumbs || !crumbs->isVisible()) missing += "no breadcrumb; ";
  return missing;
}

// The close control of the screen presented at its own root.
QAbstractButton* closeControl(ui::NavStack& stack) {
  if (!stack.bar() || !stack.bar()->isVisible()) return nullptr;
  const QString close = windowcheck::plain(ui::Strings::ids("IDS_LBL_CLOSE"));
  for (auto* button : stack.bar()->findChildren<QToolButton*>())
    if (button->isVisible() && button->isEnabled() &&
        (windowcheck::plain(button->text()) == close || button->objectName() == QLatin1String("btn_close_portrait")))
      return button;
  return nullptr;
}

std::string surroundAndBack(windowcheck::Hands& hands, MainWindow& window, ui::PresentationHost& host, int width,
                            const QString& out) {
  const std::string size = std::to_string(width);
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + size + " px";
  if (auto wrong = windowcheck::openNowPlayingByArtwork(hands, window); !wrong.empty()) return wrong + " at " + size + " px";
  MusicViewController* music = nullptr;
  if (!waitFor([&] { return (music = windowcheck::visible<MusicViewController>(window)) && meterAndBreadcrumb(*music).empty(); }))
    return "at " + size + " px now playing, stopped, shows " + (music ? meterAndBreadcrumb(*music) : "nothing");
  ui::settle();
  windowcheck::screenshot(out, ("sound-server-stopped-1-before-" + size).c_str());

  if (!windowcheck::chooseFromNowPlayingMenu(hands, *music, "IDS_LBL_SURROUND_SETTING"))
    return "now playing's menu has no Surround at " + size + " px";
  settingsui::OvSurroundViewController* surround = nullptr;
  if (!waitFor([&] { return (surround = windowcheck::shown<settingsui::OvSurroundViewController>()) != nullptr; }))
    return "the menu did not open Surround";
  auto* stack = qobject_cast<ui::NavStack*>(host.presented().empty() ? nullptr : host.presented().back());
  if (!stack) return "Surround is not a screen of its own";
  const bool wasOn = surround->oSurroundSwitch()->isChecked();
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return surround->oSurroundSwitch(); }) ||
      !waitFor([&] { return surround->oSurroundSwitch()->isChecked() != wasOn; }))
    return "Surround's switch did not turn";
  ui::settle();
  windowcheck::screenshot(out, ("sound-server-stopped-2-surround-" + size).c_str());
  QPointer<ui::NavStack> guard(stack);
  QAbstractButton* close = nullptr;
  if (!waitFor([&] { return guard && (close = closeControl(*guard)) != nullptr; })) return "Surround shows no close control";
  hands.click(close);
  if (!waitFor([&] { return (!guard || !guard->isVisible()) && host.presented().empty(); })) return "Surround did not close";
  ui::settle();
  std::string shows;
  const bool kept = waitFor(
      [&] {
        music = windowcheck::visible<MusicViewController>(window);
        shows = music ? meterAndBreadcrumb(*music) : "no now playing";
        return shows.empty();
      },
      std::chrono::seconds(5));
  windowcheck::screenshot(out, ("sound-server-stopped-3-after-" + size).c_str());
  if (!kept) return "at " + size + " px after Surround closed, now playing shows " + shows;
  return "";
}

int checkHeldNext(int argc, char** argv, const QString& out, const windowcheck::FreshHome& home) {
  if (!windowcheck::onPath("pulseaudio") || !windowcheck::onPath("pactl")) return skip("PulseAudio is not installed");
  if (!windowcheck::onPath("ffmpeg")) return skip("the ffmpeg tool is not installed");
  const std::filesystem::path runtime = std::filesystem::path(home.root()) / "run";
  if (!routeThroughSoundServer(home.root(), runtime)) return fail("cannot make the runtime folder");
  PrivatePulse pulse(home.root(), runtime);
  if (!pulse.ready()) return fail("the check's PulseAudio did not start");
  std::filesystem::create_directories(home.documents());
  // Long enough that the stretch after the click on the bar is wound, not played, on a busy machine.
  constexpr uint32_t kSeconds = 120;
  const std::filesystem::path flac = home.documents() / "Alder Long One.flac";
  if (!windowcheck::writeFlac(flac, {{"TITLE", "Alder Long One"}, {"ALBUM", "Long Album"}, {"ARTIST", "Eastfield"}, {"TRACKNUMBER", "1"}},
                              kRateHz, 16, kRateHz * kSeconds,
                              [](uint32_t frame, int channel) { return windowcheck::toneSample(330.0, kRateHz, frame, channel); }))
    return fail("cannot write the FLAC song");
  const std::string mp3 = (home.documents() / "Birch Long Two.mp3").string();
  const std::string make = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(kSeconds) +
                           " -ac 2 -c:a libmp3lame -b:a 128k -metadata title='Birch Long Two' -metadata album='Long Album'"
                           " -metadata artist=Eastfield -metadata track=2 '" + mp3 + "'";
  if (std::system(make.c_str()) != 0) return fail("cannot make the MP3 song");

  // With the settings screens: Surround is opened from now playing at the end.
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window, false); !wrong.empty()) return fail(wrong);
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return fail("the songs were never indexed");
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px");
  if (std::string wrong = windowcheck::clickFirstImportedSong(hands, *window, "Alder Long One", kWho); !wrong.empty())
    return fail(wrong);
  auto playingTitle = [&] {
    const auto item = player.selectedMediaItem();
    return item ? item->title().value_or("") : std::string();
  };
  if (!waitFor([&] { return player.isPlaying() && playingTitle() == "Alder Long One" && player.selectedMediaItemCurrentPosition() > 0.5; }))
    return fail("the FLAC song did not play (playing \"" + playingTitle() + "\")");
  if (std::string wrong = windowcheck::openNowPlayingByArtwork(hands, *window); !wrong.empty()) return fail(wrong);
  windowcheck::settle();

  // Near the end by a click on the seek bar, as a user skips ahead.
  auto nearTheEnd = [&](const char* what) -> std::string {
    auto* music = windowcheck::visible<MusicViewController>(*window);
    auto* seek = music ? music->findChild<MusicPlaySeekView*>(QStringLiteral("oSeekView")) : nullptr;
    QWidget* bar = seek ? seek->slider() : nullptr;
    if (!bar) return std::string(what) + ": no seek bar";
    const double duration = player.selectedMediaItemDuration();
    hands.click(bar, QPoint(int(bar->width() * 0.8), bar->height() / 2));
    if (!waitFor([&] { return player.selectedMediaItemCurrentPosition() > duration * 0.7; }))
      return std::string(what) + ": the click on the seek bar did not take the song near its end";
    return "";
  };
  if (std::string wrong = nearTheEnd("FLAC"); !wrong.empty()) return fail(wrong);
  windowcheck::screenshot(out, "sound-server-held-1-near-the-end");
  // Held until the wind is seen to go on in the MP3 song.
  if (std::string wrong = holdNext(hands, *window, player, [&] {
        return playingTitle() == "Birch Long Two" && player.selectedMediaItemCurrentPosition() > 3.0;
      }, "FLAC then MP3");
      !wrong.empty()) {
    windowcheck::screenshot(out, "sound-server-held-2-wrong");
    return fail(wrong);
  }
  if (!waitFor([&] { return player.isPlaying() && playingTitle() == "Birch Long Two"; }))
    return fail("after the held ⏭ the MP3 song does not play (\"" + playingTitle() + "\" at " +
                std::to_string(player.selectedMediaItemCurrentPosition()) + " s, " + (player.isPlaying() ? "playing" : "not playing") + ")");
  windowcheck::settle();
  windowcheck::screenshot(out, "sound-server-held-2-next-song");
  std::printf("%s: a held ⏭ across the FLAC song's end went on into the MP3 song\n", kWho);

  // The last song: held across its end, the player stops there.
  if (std::string wrong = nearTheEnd("MP3"); !wrong.empty()) return fail(wrong);
  if (std::string wrong = holdNext(hands, *window, player, [&] { return !player.isPlaying(); }, "the last song"); !wrong.empty())
    return fail(wrong);
  windowcheck::settle();
  windowcheck::screenshot(out, "sound-server-held-3-stopped");
  // Let go, nothing starts it again.
  if (waitFor([&] { return player.isPlaying(); }, std::chrono::seconds(3)))
    return fail("after the held ⏭ over the last song's end, the song played again");
  std::printf("%s: a held ⏭ across the last song's end stopped there\n", kWho);

  // Stopped at the queue's end, Surround opened from now playing, switched and closed: now
  // playing still shows its meter and breadcrumb, wide and narrow.
  auto* host = window->findChild<ui::PresentationHost*>();
  if (!host) return fail("the window presents nothing");
  for (const int width : {1280, 440})
    if (std::string wrong = surroundAndBack(hands, *window, *host, width, out); !wrong.empty()) {
      windowcheck::screenshot(out, "sound-server-stopped-failed");
      return fail(wrong);
    }
  std::printf("%s: stopped at the queue's end, Surround switched and closed left now playing's meter and breadcrumb\n", kWho);
  return 0;
}
}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const QString out = argc == 4 ? windowcheck::outFolder(argc - 1, argv + 1) : QString();
  if (mode != "hung" && mode != "streams" && mode != "held-next") {
    std::fprintf(stderr, "usage: %s hung|streams|held-next [--out DIR]\n", kWho);
    return 2;
  }
  if (!havePulsePlugin()) return skip("the sound server's ALSA plug-in is not installed");
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (mode == "hung") return checkHung(argc, argv, out, home);
  if (mode == "streams") return checkStreams(argc, argv, out, home);
  return checkHeldNext(argc, argv, out, home);
}
