// window-monkey: runs the real program in a window on an X server (a virtual one under
// xvfb-run) with a fresh home of a few short songs, and drives it the way an impatient user
// would, at random from a seed: clicks, double clicks, right clicks, long presses, drags, wheel
// turns, keys (Escape, Return, Tab, arrows, Alt+Left, Alt+1..3, letters, media keys), window
// resizes across the narrow and wide layouts, second starts that hand files over (songs, a
// folder, a text file, a broken and a missing file), and now and then a click on a row of the
// list on screen (found by its look), from the library tab's root now and then, so it reaches
// albums and their songs and plays them. Every action goes to a log; each song that starts is
// noted (the program saves the playing song as it changes) and counted. The program plays into
// a sound device paced like a real one (its ALSA "default", the only output of the run); songs
// that started while nothing reached that device are a finding. Every few
// seconds it checks that the program still answers (a ping its event loop must answer within
// a generous bound), and the program's own watchdog tells of every time its main loop stood
// still for longer than a second (--block-limit), with the stack the main thread stood on. A
// sanitizer report, an unexpected end, a hang or a main loop that stood still is a finding: its
// report (for a hang, the stack the aborted program printed) is kept with the last actions in a
// folder of its own, and the program is started again after a fault until the time is up. Besides, it opens a
// row's menu and picks an entry by key (a playlist's sort list, up next), clicks the buttons of
// the title bar (edit and sort modes, settings), walks down the lists of every tab (the settings'
// and the storages' screens), and drags list rows up and down slowly, as a user sorting a list
// does. With --wifidisk it runs the fake Wi-Fi storage device in its hostile mode (a new fault
// every few seconds) and points the program's preferences at it.
// Between the random actions a tour goes on purpose, by clicks and keys in the narrow layout, to
// each list that has a sort mode and drags a row in it (the library's categories with its sort
// button, a playlist's sort list from its menu after importing the home's playlist file, up next
// from the now-playing menu, the quick functions' list from the home tab's card with functions
// made there, the streaming service's categories with its sort button), to the playback,
// equaliser and surround settings from the now-playing menu, to the alarm through the general
// settings, to the stores' screens through the library settings, to a streaming category's
// list, and to each screen the settings list and the storage tab open. The
// program's screen trace ("orvalo.screens", on in the program it starts) says where each click
// led; the places reached are printed at the end, and with --require-all one never reached
// fails the run (those that need a storage only when --wifidisk attached one, the streaming ones
// only with --fake-streaming, which runs the fake streaming services, points the program at them
// and gives it a browser stand-in for the sign-in). --fake-stores runs the fake stores and points
// the store screens at them.
//   window-monkey --program PATH [--seconds N] [--seed N] [--out DIR] [--answer-limit SECONDS]
//                 [--block-limit MS] [--wifidisk FAKE-WIFIDISK-PATH] [--fake-streaming FAKE-STREAMING-PATH]
//                 [--fake-stores FAKE-STORES-PATH] [--require-all]
// Exit status 0 without findings, 1 with findings, 2 when it could not run.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Home.h"
#include "Program.h"
#include "XDriver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::string program;
  int seconds = 60;
  uint64_t seed = 1;
  fs::path out = "window-monkey-out";
  int answerLimitSeconds = 60;  // a bound for a loaded machine and a sanitized build, not a pace
  int blockLimitMs = 1000;      // the program's main-loop watchdog; 0 turns it off
  std::string wifidisk;         // the fake device's program; none without it
  bool requireAll = false;      // a sort mode or settings or storage screen never reached is a failure
  std::string fakeStreaming;    // the fake streaming services' program; none without it
  std::string fakeStores;       // the fake stores' program; none without it
};

constexpr size_t kKeptActions = 200;
// The window's bars, about, in pixels: the title bar above the lists, the tabs and the mini
// player below them; and the heights a list row may have.
constexpr int kTitleBarHeight = 80;
constexpr int kBottomBarsHeight = 140;
constexpr int kMinRowHeight = 36;
constexpr int kMaxRowHeight = 140;
constexpr int kRowLooks = 10;  // 250 ms apart
constexpr auto kCheckEvery = 4s;
// Random actions between two tour steps.
constexpr int kTourEvery = 8;
// How long after a song started the device must have had some of it (a bound, not a pace).
constexpr auto kSoundWithin = 20s;

int usage() {
  std::fprintf(stderr,
               "usage: window-monkey --program PATH [--seconds N] [--seed N] [--out DIR] [--answer-limit SECONDS]\n"
               "                     [--block-limit MS] [--wifidisk FAKE-WIFIDISK-PATH] [--fake-streaming FAKE-STREAMING-PATH]\n"
               "                     [--fake-stores FAKE-STORES-PATH] [--require-all]\n");
  return 2;
}

void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }  // the user's own pace

// The screen as a PNG (ffmpeg's X11 grabber), so a person sees where the monkey had got to.
void screenshot(const fs::path& file) {
  const char* display = std::getenv("DISPLAY");
  if (!display) return;
  std::string quoted = "'";
  for (char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = std::string("ffmpeg -nostdin -loglevel error -y -f x11grab -i '") + display +
                              "' -frames:v 1 " + quoted + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "window-monkey: no screenshot %s\n", file.c_str());
}

class Monkey {
 public:
  Monkey(const Options& options, const monkey::Home& home, const monkey::PacedSink& sink,
         std::vector<std::string> environment)
      : options_(options),
        home_(home),
        sink_(sink),
        random_(options.seed),
        app_(options.program, std::move(environment), options.out / "program.log"),
        actionsLog_(options.out / "actions.log") {}

  int run() {
    if (!x_.ok()) {
      std::fprintf(stderr, "window-monkey: %s\n", x_.error().c_str());
      return 2;
    }
    const auto end = Clock::now() + std::chrono::seconds(options_.seconds);
    if (!startProgram()) return findings_ > 0 ? 1 : 2;
    auto nextCheck = Clock::now() + kCheckEvery;
    while (Clock::now() < end) {
      // A tour step now and then, between the random actions: a route to one place a user
      // reaches on purpose (a sort mode and a drag in it, a settings or storage screen). A step
      // can take most of a minute, so none starts in a run's last half minute.
      if (++sinceTour_ >= kTourEvery && Clock::now() + 30s < end) {
        sinceTour_ = 0;
        tourStep();
      } else {
        act();
      }
      readTrace();
      if (!watch()) {
        if (Clock::now() + 30s > end || !startProgram()) break;
        nextCheck = Clock::now() + kCheckEvery;
        continue;
      }
      if (Clock::now() >= nextCheck) {
        if (!answers() && (Clock::now() + 30s > end || !startProgram())) break;
        nextCheck = Clock::now() + kCheckEvery;
      }
    }
    finish();
    readTrace();
    checkSoundReachedTheDevice();
    const int missed = reportReached();
    std::printf("window-monkey: %llu actions, %d program starts, %d songs started, %d findings; log %s\n",
                (unsigned long long)actions_, starts_, songs_, findings_, (options_.out / "actions.log").c_str());
    return findings_ > 0 || (options_.requireAll && missed > 0) ? 1 : 0;
  }

 private:
  // ---- the program --------------------------------------------------------------------------
  bool startProgram() {
    logFrom_ = fileSize(options_.out / "program.log");
    traceFrom_ = logFrom_;
    stallFrom_.reset();
    openDialogs_ = 0;
    lastList_.clear();
    if (!app_.start()) {
      std::fprintf(stderr, "window-monkey: cannot start %s\n", options_.program.c_str());
      return false;
    }
    ++starts_;
    note("start " + options_.program + " (pid " + std::to_string(app_.pid()) + ")");
    lastSong_ = readAll(playingSongFile());  // the song kept from an earlier run is not a new one
    const auto deadline = Clock::now() + std::chrono::seconds(2 * startLimitSeconds());
    while (Clock::now() < deadline) {
      if (!app_.running()) {
        finding("the program ended before its window showed", true);
        return false;
      }
      if (auto window = x_.findWindow(app_.pid())) {
        window_ = *window;
        note("window 0x" + hex(window_));
        return true;
      }
      pause(100ms);  // polling for the window to map
    }
    finding("no window within " + std::to_string(2 * startLimitSeconds()) + " s", true);
    app_.abort(60s);
    return false;
  }

  // A start under the sanitizers takes its time whatever bound the pings are held to.
  int startLimitSeconds() const { return std::max(60, options_.answerLimitSeconds); }

  // False when the program is gone or reported a fault (the finding is kept).
  bool watch() {
    const std::string report = monkey::sanitizerReport(options_.out / "program.log", logFrom_);
    if (!report.empty()) {
      app_.stop(60s);
      finding("sanitizer report", true);
      return false;
    }
    if (!app_.running()) {
      finding("the program ended with status " + std::to_string(app_.exitStatus().value_or(-1)), true);
      return false;
    }
    return true;
  }

  // The liveness check; false when it did not answer (the program is aborted, the finding kept).
  bool answers() {
    if (auto window = x_.findWindow(app_.pid())) window_ = *window;
    if (x_.ping(window_, std::chrono::seconds(options_.answerLimitSeconds))) return true;
    if (!app_.running()) return watch();
    note("no answer within " + std::to_string(options_.answerLimitSeconds) + " s: aborting for its stack");
    app_.abort(60s);
    finding("hang: no answer to a ping within " + std::to_string(options_.answerLimitSeconds) + " s", true);
    return false;
  }

  void finish() {
    if (!app_.running()) return;
    screenshot(options_.out / "last.png");
    note("stop");
    app_.stop(60s);
    // What the program reports as it ends (leaks) counts too.
    if (!monkey::sanitizerReport(options_.out / "program.log", logFrom_).empty()) {
      finding("sanitizer report at the end", true);
    } else if (app_.exitStatus().value_or(0) != 0) {
      finding("the program ended with status " + std::to_string(*app_.exitStatus()) + " when asked to quit", true);
    }
  }

  // Songs that started well before the end played into the paced device: a program that plays
  // to a device of its own instead (or to none) leaves the device's pacing and faults untried.
  void checkSoundReachedTheDevice() {
    if (!firstSongAt_ || Clock::now() - *firstSongAt_ < kSoundWithin) return;
    if (sink_.bytes() > 0) return;
    finding("songs started but the sound device received nothing", false);
  }

  void finding(const std::string& what, bool programLog) {
    std::string report = programLog ? monkey::sanitizerReport(options_.out / "program.log", logFrom_) : "";
    if (report.empty() && programLog) report = tail(options_.out / "program.log", logFrom_);
    finding(what, report);
  }

  void finding(const std::string& what, const std::string& report) {
    ++findings_;
    const fs::path folder = options_.out / ("finding-" + std::to_string(findings_));
    fs::create_directories(folder);
    screenshot(folder / "screen.png");
    std::ofstream(folder / "report.txt") << what << "\n\n" << report;
    std::ofstream actions(folder / "actions.txt");
    actions << "seed " << options_.seed << "\n";
    for (const std::string& line : recent_) actions << line << "\n";
    note("FINDING " + std::to_string(findings_) + ": " + what + " (" + folder.string() + ")");
    std::fprintf(stderr, "window-monkey: finding %d: %s\n%s\n", findings_, what.c_str(), report.substr(0, 4000).c_str());
  }

  // ---- actions ------------------------------------------------------------------------------
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // A point inside the window, on the screen.
  std::pair<int, int> point(const monkey::Rect& r) {
    return {r.x + uniform(1, std::max(1, r.width - 2)), r.y + uniform(1, std::max(1, r.height - 2))};
  }

  void act() {
    auto geometry = x_.geometry(window_);
    if (!geometry) {
      if (auto window = x_.findWindow(app_.pid())) window_ = *window;
      pause(50ms);  // the window is being replaced
      return;
    }
    const monkey::Rect r = *geometry;
    ++actions_;
    const int pick = uniform(0, 99);
    std::string what;
    if (pick < 28) {
      auto [x, y] = point(r);
      x_.moveTo(x, y);
      x_.button(1, true);
      x_.button(1, false);
      what = "click " + at(x, y, r);
    } else if (pick < 33) {
      auto [x, y] = point(r);
      x_.moveTo(x, y);
      for (int i = 0; i < 2; ++i) {
        x_.button(1, true);
        x_.button(1, false);
        pause(40ms);
      }
      what = "double click " + at(x, y, r);
    } else if (pick < 37) {
      auto [x, y] = point(r);
      x_.moveTo(x, y);
      x_.button(3, true);
      x_.button(3, false);
      what = "right click " + at(x, y, r);
    } else if (pick < 41) {
      auto [x, y] = point(r);
      const int ms = uniform(500, 1500);
      x_.moveTo(x, y);
      x_.button(1, true);
      pause(std::chrono::milliseconds(ms));
      x_.button(1, false);
      what = "long press " + std::to_string(ms) + " ms " + at(x, y, r);
    } else if (pick < 53) {
      auto [x0, y0] = point(r);
      auto [x1, y1] = point(r);
      if (uniform(0, 1)) y1 = y0;  // a swipe along a row or a slider
      const int steps = uniform(3, 15);
      x_.moveTo(x0, y0);
      x_.button(1, true);
      for (int i = 1; i <= steps; ++i) {
        x_.moveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        pause(15ms);
      }
      x_.button(1, false);
      what = "drag " + at(x0, y0, r) + " to " + at(x1, y1, r);
    } else if (pick < 63) {
      auto [x, y] = point(r);
      const unsigned button = unsigned(uniform(4, 7));  // up, down, left, right
      const int notches = uniform(1, 6);
      x_.moveTo(x, y);
      for (int i = 0; i < notches; ++i) {
        x_.button(button, true);
        x_.button(button, false);
      }
      what = "wheel " + std::string(button == 4 ? "up" : button == 5 ? "down" : button == 6 ? "left" : "right") + " x" +
             std::to_string(notches) + " " + at(x, y, r);
    } else if (pick < 80) {
      what = key();
    } else if (pick < 85) {
      const monkey::Rect screen = x_.screen();
      const int w = std::min(screen.width, uniform(280, 1400)), h = std::min(screen.height, uniform(360, 1000));
      x_.resize(window_, w, h);
      what = "resize " + std::to_string(w) + "x" + std::to_string(h);
    } else if (pick < 87) {
      what = handOver();
    } else if (pick < 91) {
      what = playRow();
    } else if (pick < 93) {
      what = rowMenu();
    } else if (pick < 94) {
      what = titleBarButton();
    } else if (pick < 96) {
      what = explore();
    } else if (pick < 98) {
      what = dragRow();
    } else {
      const int ms = uniform(200, 2500);
      pause(std::chrono::milliseconds(ms));
      what = "rest " + std::to_string(ms) + " ms";
    }
    note(what);
    pause(std::chrono::milliseconds(uniform(20, 150)));
    countSong();
  }

  // Clicks one to three rows of the list on screen, one screen after the other (a category, an
  // album, a song), a third of the time (and whenever the screen shows no list) from the
  // library tab's root.
  std::string playRow() {
    std::string what;
    bool fromLibrary = uniform(0, 2) == 0;
    if (fromLibrary) what = toLibrary();
    // From the root it takes three: a category, an album, a song.
    int clicks = fromLibrary ? 3 : uniform(1, 3);
    std::vector<monkey::Rect> clicked;  // the rows of the list last clicked
    for (int i = 0; i < clicks; ++i) {
      const auto geometry = x_.geometry(window_);
      if (!geometry) break;
      const monkey::Rect g = *geometry;
      // Below the title bar, above the tabs (and the mini player); the column lies in the list
      // in both layouts, right of any artwork.
      const int column = g.x + g.width / 4;
      const monkey::Rect lists{g.x, g.y + kTitleBarHeight, g.width, g.height - kTitleBarHeight - kBottomBarsHeight};
      std::vector<monkey::Rect> rows;
      // A pushed screen takes a moment to show, longer on a loaded machine: a user looks again
      // while no list shows or the one clicked still does.
      for (int look = 0; look < kRowLooks && (rows.empty() || sameRows(rows, clicked)); ++look) {
        if (look > 0) pause(250ms);
        rows = x_.listRows(lists, column, kMinRowHeight, kMaxRowHeight);
      }
      if (sameRows(rows, clicked)) {
        what += "the list stayed";
        break;
      }
      clicked = rows;
      if (rows.empty()) {
        what += "no list row";
        if (fromLibrary) break;
        fromLibrary = true;
        what += ", " + toLibrary();
        clicks = 3;
        clicked.clear();
        i = -1;
        continue;
      }
      const monkey::Rect& row = rows[size_t(uniform(0, int(rows.size()) - 1))];
      const int x = column + uniform(0, 100), y = row.y + row.height / 2;
      x_.moveTo(x, y);
      x_.button(1, true);
      x_.button(1, false);
      what += "row of " + std::to_string(rows.size()) + " " + at(x, y, g) + ", ";
      pause(std::chrono::milliseconds(uniform(100, 400)));
    }
    return "play: " + what;
  }

  // The rows of the list on screen (none when no list shows).
  std::vector<monkey::Rect> rowsOnScreen(const monkey::Rect& g) {
    const monkey::Rect lists{g.x, g.y + kTitleBarHeight, g.width, g.height - kTitleBarHeight - kBottomBarsHeight};
    return x_.listRows(lists, g.x + g.width / 4, kMinRowHeight, kMaxRowHeight);
  }

  // A row's menu, and one of its entries picked with the arrow keys (the sort list, up next,
  // add to a playlist, delete...), or the menu closed with Escape now and then.
  std::string rowMenu() {
    const auto geometry = x_.geometry(window_);
    if (!geometry) return "row menu: no window";
    const auto rows = rowsOnScreen(*geometry);
    if (rows.empty()) return "row menu: no list row";
    const monkey::Rect& row = rows[size_t(uniform(0, int(rows.size()) - 1))];
    const int x = geometry->x + geometry->width / 4 + uniform(0, 100), y = row.y + row.height / 2;
    x_.moveTo(x, y);
    x_.button(3, true);
    x_.button(3, false);
    pause(std::chrono::milliseconds(uniform(150, 400)));  // the menu opens
    const int downs = uniform(0, 8);
    for (int i = 0; i < downs; ++i) x_.key("Down");
    const bool confirm = uniform(0, 4) != 0;
    x_.key(confirm ? "Return" : "Escape");
    return "row menu " + at(x, y, *geometry) + ", down x" + std::to_string(downs) + (confirm ? ", Return" : ", Escape");
  }

  // A click in the title bar, where the back, edit, sort and settings buttons are.
  std::string titleBarButton() {
    const auto geometry = x_.geometry(window_);
    if (!geometry) return "title bar: no window";
    const monkey::Rect& g = *geometry;
    const int x = g.x + uniform(1, std::max(1, g.width - 2)), y = g.y + uniform(8, kTitleBarHeight - 8);
    x_.moveTo(x, y);
    x_.button(1, true);
    x_.button(1, false);
    return "title bar click " + at(x, y, g);
  }

  // A tab (the library, the storages, the settings...) and one to four rows down its lists.
  std::string explore() {
    x_.focus(window_);
    x_.key("Escape");
    const int tab = uniform(1, 3);
    x_.key(std::to_string(tab), {"Alt_L"});
    const int backs = uniform(0, 4);
    for (int i = 0; i < backs; ++i) x_.key("Left", {"Alt_L"});
    pause(300ms);  // the user's own pace
    std::string what = "explore tab " + std::to_string(tab) + ", back x" + std::to_string(backs);
    const int depth = uniform(1, 4);
    for (int i = 0; i < depth; ++i) {
      const auto geometry = x_.geometry(window_);
      if (!geometry) break;
      std::vector<monkey::Rect> rows;
      for (int look = 0; look < kRowLooks && rows.empty(); ++look) {
        if (look > 0) pause(250ms);
        rows = rowsOnScreen(*geometry);
      }
      if (rows.empty()) {
        what += ", no list row";
        break;
      }
      const monkey::Rect& row = rows[size_t(uniform(0, int(rows.size()) - 1))];
      const int x = geometry->x + geometry->width / 4 + uniform(0, 100), y = row.y + row.height / 2;
      x_.moveTo(x, y);
      x_.button(1, true);
      x_.button(1, false);
      what += ", row of " + std::to_string(rows.size()) + " " + at(x, y, *geometry);
      pause(std::chrono::milliseconds(uniform(200, 500)));
    }
    return what;
  }

  // A row pressed, held and drawn slowly one to three rows up or down, as a user sorting a list
  // drags it (a drag starts only past the drag distance, after the press); now and then the drag is
  // given up with Escape before the release.
  std::string dragRow() {
    const auto geometry = x_.geometry(window_);
    if (!geometry) return "drag row: no window";
    const auto rows = rowsOnScreen(*geometry);
    if (rows.empty()) return "drag row: no list row";
    const size_t from = size_t(uniform(0, int(rows.size()) - 1));
    const monkey::Rect& row = rows[from];
    const int x = geometry->x + uniform(geometry->width / 8, geometry->width * 7 / 8), y = row.y + row.height / 2;
    const int distance = (uniform(0, 1) ? 1 : -1) * uniform(1, 3) * row.height + uniform(-row.height / 3, row.height / 3);
    const int holdMs = uniform(0, 1) ? uniform(40, 120) : uniform(500, 900);
    x_.moveTo(x, y);
    x_.button(1, true);
    pause(std::chrono::milliseconds(holdMs));
    const int steps = uniform(8, 20);
    const bool giveUp = uniform(0, 5) == 0;
    for (int i = 1; i <= steps; ++i) {
      x_.moveTo(x + uniform(-2, 2), y + distance * i / steps);
      pause(30ms);  // a hand's pace; the drag's own loop runs meanwhile
    }
    if (giveUp) x_.key("Escape");
    x_.button(1, false);
    return "drag row " + std::to_string(from) + " of " + std::to_string(rows.size()) + " by " + std::to_string(distance) +
           " px after " + std::to_string(holdMs) + " ms " + at(x, y, *geometry) + (giveUp ? ", Escape" : "");
  }

  static bool sameRows(const std::vector<monkey::Rect>& a, const std::vector<monkey::Rect>& b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].y != b[i].y || a[i].height != b[i].height) return false;
    }
    return true;
  }

  // The library tab, and back towards its root; an alert or dialog in the way is closed first.
  std::string toLibrary() {
    x_.focus(window_);
    x_.key("Escape");
    x_.key("2", {"Alt_L"});
    const int backs = uniform(0, 3);
    for (int i = 0; i < backs; ++i) x_.key("Left", {"Alt_L"});
    pause(300ms);  // the user's own pace: the screens change meanwhile
    return "Escape, library tab, back x" + std::to_string(backs) + ", ";
  }

  fs::path playingSongFile() const { return home_.root / "Documents" / "data"; }

  // The program saves the song that starts (its archive) as it changes: a new one is a song started.
  void countSong() {
    std::string song = readAll(playingSongFile());
    if (song.empty() || song == lastSong_) return;
    // A streaming service's song plays in the service's own player, not here: only a song with
    // an address of its own (a file, a storage's) is the program's to send to the device.
    const bool playedHere = song.find("assetURL") != std::string::npos;
    lastSong_ = std::move(song);
    ++songs_;
    if (!firstSongAt_ && playedHere) firstSongAt_ = Clock::now();
    note("song started (" + std::to_string(songs_) + (playedHere ? ")" : ", the streaming service's)"));
  }

  std::string key() {
    struct Key {
      const char* name;
      std::vector<std::string> modifiers;
    };
    static const std::vector<Key> keys{
        {"Escape", {}},     {"Return", {}},       {"KP_Enter", {}},      {"Tab", {}},
        {"Tab", {"Shift_L"}}, {"space", {}},      {"Up", {}},            {"Down", {}},
        {"Left", {}},       {"Right", {}},        {"Page_Down", {}},     {"Home", {}},
        {"End", {}},        {"BackSpace", {}},    {"Delete", {}},        {"Left", {"Alt_L"}},
        {"1", {"Alt_L"}},   {"2", {"Alt_L"}},     {"3", {"Alt_L"}},      {"a", {}},
        {"z", {"Control_L"}}, {"F4", {"Alt_L"}},  {"XF86AudioPlay", {}}, {"XF86AudioNext", {}},
        {"XF86AudioPrev", {}}, {"XF86AudioStop", {}},
    };
    x_.focus(window_);
    if (uniform(0, 9) == 0) {
      static const char* const words[] = {"harbour", "salt", "x", "quay night"};
      const std::string word = words[uniform(0, 3)];
      for (char c : word) x_.key(c == ' ' ? "space" : std::string(1, c));
      return "type \"" + word + "\"";
    }
    const Key& k = keys[size_t(uniform(0, int(keys.size()) - 1))];
    std::string name;
    for (const std::string& m : k.modifiers) name += m + "+";
    name += k.name;
    return x_.key(k.name, k.modifiers) ? "key " + name : "key " + name + " (not in the keymap)";
  }

  std::string handOver() {
    std::vector<std::string> files;
    const int count = uniform(1, 3);
    for (int i = 0; i < count; ++i) files.push_back(home_.handOvers[size_t(uniform(0, int(home_.handOvers.size()) - 1))]);
    const fs::path log = options_.out / "handover.log";
    const size_t from = fileSize(log);
    const auto status = app_.runOnce(files, log, std::chrono::seconds(2 * startLimitSeconds()));
    std::string what = "hand over";
    for (const std::string& f : files) what += " \"" + fs::path(f).filename().string() + "\"";
    what += status ? " -> status " + std::to_string(*status) : " -> killed, no end in time";
    const std::string report = monkey::sanitizerReport(log, from);
    if (!report.empty()) {
      note(what);
      ++findings_;
      const fs::path folder = options_.out / ("finding-" + std::to_string(findings_));
      fs::create_directories(folder);
      std::ofstream(folder / "report.txt") << "sanitizer report of a second start\n\n" << report;
      std::ofstream actions(folder / "actions.txt");
      for (const std::string& line : recent_) actions << line << "\n";
      std::fprintf(stderr, "window-monkey: finding %d in a second start:\n%s\n", findings_, report.substr(0, 4000).c_str());
    }
    return what;
  }


  // ---- the tour -----------------------------------------------------------------------------
  // The places the tour takes the program to, and the line of the program's screen trace
  // ("orvalo.screens", see ui/kit/ScreenTrace.h) that shows it got there: a row dragged in each
  // list that has a sort mode, and each screen the settings list and the storage tab open.
  struct Place {
    const char* name;
    const char* trace;     // the trace line's text after "orvalo.screens: "
    bool sortMode;
    bool needsStorage;     // only there while a storage is present (the Wi-Fi storage device)
    bool needsStreaming = false;  // only with the fake streaming service (--fake-streaming)
    int reached = 0;
  };

  std::vector<Place> places_{
      {"sort: library categories", "row drag in OvLibraryViewController", true, false},
      {"sort: playlist songs", "row drag in OvMusicListViewController", true, false},
      {"sort: up next", "row drag in NextMusicDialogView", true, false},
      {"settings list", "list ViewTypeSettings", false, false},
      {"settings: streaming services", "list ViewTypeStreamingView", false, false},
      {"settings: storage status", "list ViewTypeStorageStatus", false, false},
      {"settings: external devices", "list ViewTypeSettingsExternalDevice", false, false},
      {"settings: library management", "list ViewTypeEditHDAlbumList", false, false},
      {"settings: share text", "list ViewTypeShareText", false, false},
      {"settings: licence", "list ViewTypeLisence", false, false},
      {"settings: privacy policy", "list ViewTypePrivacyPolicy", false, false},
      {"storage tab", "list ViewTypeExternalStorageView", false, false},
      {"storage: file list", "list ViewTypeStorageFileList", false, true},
      {"storage: edit file list", "list ViewTypeEditStorageFileList", false, true},
      {"storage: Wi-Fi network", "list ViewTypeWirelessStorageWifiSetting", false, true},
      {"quick functions", "list ViewTypeQuickList", false, false},
      {"sort: quick functions", "row drag in OvQuickFunctionListViewController", true, false},
      {"settings: general", "list ViewTypeSettingsGeneral", false, false},
      {"alarm", "list ViewTypeManageAlarm", false, false},
      {"playback settings", "list ViewTypeSettingsPlayback", false, false},
      {"equaliser", "appeared EqualizerTabViewController", false, false},
      {"surround", "list ViewTypeSurround", false, false},
      {"settings: library", "list ViewTypeSettingsLibrary", false, false},
      {"store: mora", "list ViewTypeMoraSignin", false, false},
      {"store: OTOTOY", "list ViewTypeOtotoySignin", false, false},
      {"store: e-orvalo", "list ViewTypeEOrvaloSignin", false, false},
      {"streaming: categories", "list ViewTypeStreamingDetailView", false, false, true},
      {"sort: streaming categories", "row drag in OvStreamingDetailViewController", true, false, true},
      // Marked by the tour itself: the trace does not tell a streaming list from a library one.
      {"streaming: a category's list", "", false, false, true},
  };

  // The trace lines the program wrote since the last look; each marks what it names reached.
  std::vector<std::string> readTrace() {
    std::vector<std::string> lines;
    const fs::path log = options_.out / "program.log";
    const size_t size = fileSize(log);
    if (size <= traceFrom_) return lines;
    std::ifstream in(log, std::ios::binary);
    in.seekg(std::streamoff(traceFrom_));
    std::string text(size - traceFrom_, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // Up to the last whole line; the rest is read next time.
    const size_t end = text.rfind('\n');
    if (end == std::string::npos) return lines;
    traceFrom_ += end + 1;
    static const std::string kPrefix = "orvalo.screens: ";
    size_t from = 0;
    while (from <= end) {
      const size_t nl = text.find('\n', from);
      const std::string line = text.substr(from, nl - from);
      const size_t lineAt = traceFrom_ - (end + 1) + from;
      from = nl + 1;
      stallLine(line, lineAt, traceFrom_ - (end + 1) + from);
      const size_t at = line.find(kPrefix);
      if (at == std::string::npos) continue;
      std::string what = line.substr(at + kPrefix.size());
      while (!what.empty() && (what.back() == '\r' || what.back() == ' ')) what.pop_back();
      // Class names without their namespaces ("screens::OvLibraryViewController").
      for (size_t colons = what.find("::"); colons != std::string::npos; colons = what.find("::")) {
        size_t begin = colons;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(what[begin - 1])) || what[begin - 1] == '_')) --begin;
        what.erase(begin, colons + 2 - begin);
      }
      if (what.rfind("dialog closed ", 0) == 0) openDialogs_ = std::max(0, openDialogs_ - 1);
      else if (what.rfind("dialog ", 0) == 0) ++openDialogs_;
      for (Place& place : places_) {
        if (*place.trace == '\0' || what != place.trace) continue;
        if (place.reached++ == 0) note(std::string("reached ") + place.name);
      }
      if (what.rfind("list ", 0) == 0) lastList_ = what;
      lines.push_back(std::move(what));
    }
    return lines;
  }

  // The program's watchdog: a stall is a finding once the loop turned again, when the stack the
  // main thread stood on is in the log above that line. (One that never ends is a hang.)
  void stallLine(const std::string& line, size_t at, size_t next) {
    if (line.find("orvalo: the main loop stood still") != std::string::npos) {
      stallFrom_ = at;
      note(line);
    } else if (stallFrom_ && line.find("orvalo: the main loop turned again") != std::string::npos) {
      note(line);
      std::ifstream in(options_.out / "program.log", std::ios::binary);
      in.seekg(std::streamoff(*stallFrom_));
      std::string report(std::min<size_t>(next - *stallFrom_, 64 * 1024), '\0');
      in.read(report.data(), std::streamsize(report.size()));
      stallFrom_.reset();
      finding("the main loop stood still: " + line.substr(line.find("orvalo: the main loop turned again")), report);
    }
  }

  // Waits up to `limit` for a trace line that begins with `prefix`; the lines seen meanwhile go
  // to `seen` when given.
  bool awaitTrace(const std::string& prefix, std::chrono::milliseconds limit, std::vector<std::string>* seen = nullptr) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      for (std::string& line : readTrace()) {
        const bool hit = line.rfind(prefix, 0) == 0;
        if (seen) seen->push_back(std::move(line));
        if (hit) return true;
      }
      if (Clock::now() >= deadline || !app_.running()) return false;
      pause(100ms);  // polling the program's log
    }
  }

  // Whether a row drag began in `where` within `limit`; when it did, waits for its drop too: a
  // click made at once after the release reached the program before it had finished the drop,
  // and was taken into the drag instead of doing its own work.
  bool awaitRowDrag(const std::string& where, std::chrono::milliseconds limit) {
    if (!awaitTrace("row drag in " + where, limit)) return false;
    awaitTrace("row drop in " + where, 5s);
    return true;
  }

  // Waits up to `limit` until the screen on top, by the trace, is `list` (a "list ..." line).
  bool awaitTopList(const std::string& list, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      readTrace();
      if (lastList_ == list) return true;
      if (Clock::now() >= deadline || !app_.running()) return false;
      pause(100ms);  // polling the program's log
    }
  }

  void click(int x, int y, unsigned button = 1) {
    x_.moveTo(x, y);
    x_.button(button, true);
    x_.button(button, false);
  }

  // The tour works in the narrow layout, at a size it knows.
  std::optional<monkey::Rect> tourWindow() {
    const monkey::Rect screen = x_.screen();
    x_.resize(window_, std::min(screen.width, 440), std::min(screen.height, 960));
    pause(400ms);  // the layout follows the size
    x_.focus(window_);
    return x_.geometry(window_);
  }

  // One step for the next place not reached yet, or, once every one was, for each in turn.
  void tourStep() {
    ++actions_;
    readTrace();
    const int count = int(places_.size());
    int pick = -1;
    for (int i = 0; i < count && pick < 0; ++i) {
      const int index = (tourNext_ + i) % count;
      if (places_[size_t(index)].reached == 0) pick = index;
    }
    if (pick < 0) pick = tourNext_ % count;
    tourNext_ = pick + 1;
    const Place& place = places_[size_t(pick)];
    std::string what;
    const std::string trace = place.trace, name = place.name;
    if (trace == "row drag in OvLibraryViewController") what = tourLibrarySort();
    else if (trace == "row drag in OvMusicListViewController") what = tourPlaylistSort();
    else if (trace == "row drag in NextMusicDialogView") what = tourNowPlayingMenu("dialog NextMusicDialogView");
    else if (trace.rfind("list ViewTypeExternalStorageView", 0) == 0 || place.needsStorage) what = tourStorage();
    else if (name == "quick functions" || name == "sort: quick functions") what = tourQuickFunctions();
    else if (name == "settings: general" || name == "alarm") what = tourSettingsScreen("list ViewTypeSettingsGeneral");
    else if (name == "settings: library" || name.rfind("store: ", 0) == 0) what = tourSettingsScreen("list ViewTypeSettingsLibrary");
    else if (name == "playback settings") what = tourNowPlayingMenu("list ViewTypeSettingsPlayback");
    else if (name == "equaliser") what = tourNowPlayingMenu("appeared EqualizerTabViewController");
    else if (name == "surround") what = tourNowPlayingMenu("list ViewTypeSurround");
    else if (place.needsStreaming) what = options_.fakeStreaming.empty() ? "no streaming service" : tourStreaming();
    else what = tourSettings();
    note(std::string("tour for \"") + place.name + "\": " + what);
    // Whatever the tour left open is closed the way a user would.
    x_.key("Escape");
    countSong();
  }

  // The library tab at its root, after any dialog in the way is closed.
  void libraryRoot() {
    x_.key("Escape");
    x_.key("2", {"Alt_L"});
    for (int i = 0; i < 4; ++i) x_.key("Left", {"Alt_L"});
    awaitTrace("list ViewTypeLibraryView", 2s);
  }

  // The rows of the list on screen once one shows (a pushed screen takes a moment).
  std::vector<monkey::Rect> rowsWhenShown(const monkey::Rect& g) {
    std::vector<monkey::Rect> rows;
    for (int look = 0; look < kRowLooks && rows.empty(); ++look) {
      if (look > 0) pause(250ms);
      rows = rowsOnScreen(g);
    }
    return rows;
  }

  // The library's category whose list is `list` ("list ViewTypePlaylist"), opened by clicking
  // down the category rows from the root (every 40 px: a row is higher) until it shows.
  bool openCategory(const monkey::Rect& g, const std::string& list) {
    libraryRoot();
    pause(300ms);
    const int top = g.y + kTitleBarHeight + 20, bottom = g.y + g.height - kBottomBarsHeight;
    for (int y = top; y < bottom; y += 40) {
      click(g.x + g.width / 3, y);
      std::vector<std::string> seen;
      awaitTrace("list ", 1500ms, &seen);
      if (std::find(seen.begin(), seen.end(), list) != seen.end()) {
        // The imported library (the right of the two sources under the title), where the
        // home's songs and its playlist file are.
        pause(400ms);
        click(g.x + g.width * 3 / 4, g.y + 96);
        pause(600ms);  // the list reloads
        return true;
      }
      for (const std::string& line : seen) {
        if (line.rfind("list ", 0) == 0) {
          libraryRoot();
          pause(300ms);
          break;
        }
      }
    }
    return false;
  }

  // Presses a row of the list on screen and draws it two rows down slowly, as dragRow does,
  // never giving it up.
  void dragListRow(const monkey::Rect& g, size_t from, int rowY = 0) {
    const auto rows = rowY > 0 ? std::vector<monkey::Rect>{} : rowsOnScreen(g);
    const int x = g.x + g.width / 2;
    int y = rowY > 0 ? rowY : g.y + kTitleBarHeight + 60, height = 50;
    if (!rows.empty()) {
      const monkey::Rect& row = rows[std::min(from, rows.size() - 1)];
      y = row.y + row.height / 2;
      height = row.height;
    }
    x_.moveTo(x, y);
    x_.button(1, true);
    pause(120ms);
    for (int i = 1; i <= 16; ++i) {
      x_.moveTo(x + (i % 3) - 1, y + 2 * height * i / 16);
      pause(30ms);  // a hand's pace
    }
    x_.button(1, false);
  }

  // The library's sort button (one of the buttons at the right of its title bar, found by
  // trying them) and a row of the category list dragged while it is on.
  std::string tourLibrarySort() {
    const auto g = tourWindow();
    if (!g) return "no window";
    libraryRoot();
    pause(300ms);
    for (int dx : {22, 56, 90, 124}) {
      for (int dy : {40, 24, 58}) {
        click(g->x + g->width - dx, g->y + dy);
        pause(400ms);
        dragListRow(*g, 0);
        if (awaitRowDrag("OvLibraryViewController", 1500ms)) {
          click(g->x + g->width - dx, g->y + dy);  // sort off: the order is kept
          return "sort button at (" + std::to_string(g->width - dx) + "," + std::to_string(dy) + "), row dragged";
        }
        libraryRoot();
      }
    }
    return "no sort mode found";
  }

  // A playlist's sort list: the playlists' category, a playlist's menu and its sort entry, and
  // a song dragged there. Without a playlist the settings list's import first makes one from the
  // playlist file the home holds.
  std::string tourPlaylistSort() {
    const auto g = tourWindow();
    if (!g) return "no window";
    std::string what;
    if (!playlistImported_) {
      // The home's playlist file, imported once: the library it goes into outlives restarts.
      importPlaylists();
      playlistImported_ = true;
      what = "imported the home's playlist file; ";
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!openCategory(*g, "list ViewTypePlaylist")) return what + "no playlists' category found";
      pause(400ms);
      auto rows = rowsWhenShown(*g);
      // The first row makes a new playlist; the playlists follow it (a last row without a line
      // below it is taken as one row high).
      if (rows.size() == 1) rows.push_back({rows[0].x, rows[0].y + rows[0].height, rows[0].width, rows[0].height});
      // No line shows under a lone row: the list's first two rows where they lie (under the
      // library-source selector, about 55 px high).
      if (rows.empty()) rows = {{g->x, g->y + 118, g->width, 55}, {g->x, g->y + 173, g->width, 55}};
      if (rows.size() < 2) {
        if (attempt > 0) break;
        importPlaylists();
        what = "imported the home's playlist file; ";
        continue;
      }
      for (int downs = 1; downs <= 8; ++downs) {
        click(g->x + g->width / 3, rows.back().y + rows.back().height / 2, 3);
        pause(400ms);  // the menu opens
        for (int i = 0; i < downs; ++i) x_.key("Down");
        x_.key("Return");
        std::vector<std::string> seen;
        awaitTrace("list ", 1500ms, &seen);
        if (std::find(seen.begin(), seen.end(), "list ViewTypePlaylistSortSong") != seen.end()) {
          pause(400ms);
          dragListRow(*g, 0);
          const bool dragged = awaitRowDrag("OvMusicListViewController", 3s);
          x_.key("Escape");
          return what + "sort list by menu entry " + std::to_string(downs) + (dragged ? ", song dragged" : ", no drag");
        }
        // Another entry: its dialog closed, or its screen left, back to the playlists.
        readTrace();
        if (openDialogs_ > 0) {
          x_.key("Escape");
          awaitTrace("dialog closed", 2s);
        }
        for (const std::string& line : seen) {
          if (line.rfind("list ", 0) == 0) {
            x_.key("Left", {"Alt_L"});
            awaitTrace("list ViewTypePlaylist", 2s);
            break;
          }
        }
        pause(300ms);
        rows = rowsWhenShown(*g);
        if (rows.size() < 2) break;
      }
      return what + "no sort entry found in the playlist's menu";
    }
    return what + "no playlist";
  }

  // The settings list's import row, confirmed.
  void importPlaylists() {
    if (!openSettings()) return;
    for (int page = 0; page < 3; ++page) {
      if (sweepSettingsPage(page, true)) return;
    }
  }

  // The now-playing screen (the mini player, found by trying it) and the entry of its settings
  // menu that leads to `target` (a trace line's beginning): up next (whose songs are then
  // dragged), the playback settings, the equaliser or the surround. Plays the songs shuffled
  // first, so that something plays and songs come next.
  std::string tourNowPlayingMenu(const std::string& target) {
    const auto g = tourWindow();
    if (!g) return "no window";
    // Up next lists the songs after the one playing: the songs' list is played shuffled.
    std::string what = "no songs' list";
    if (openCategory(*g, "list ViewTypeMusicList")) {
      pause(500ms);
      // Its first row's shuffle button (centred, as wide as its label, left of the index
      // column) plays every song shuffled: one of them plays and the rest come next.
      click(g->x + g->width / 2 - 10, g->y + 140);
      what = "shuffled the songs";
      pause(500ms);
    }
    what += "; ";
    // A song played opens the now-playing screen; otherwise the mini player does.
    bool nowPlaying = awaitTrace("appeared MusicViewController", 2s);
    for (int dy : {kBottomBarsHeight - 30, kBottomBarsHeight - 10, kBottomBarsHeight - 50}) {
      if (nowPlaying) break;
      x_.key("Escape");
      click(g->x + g->width / 3, g->y + g->height - dy);
      nowPlaying = awaitTrace("appeared MusicViewController", 2s);
    }
    if (!nowPlaying) return what + "no now-playing screen";
    pause(500ms);
    const bool upNext = target == "dialog NextMusicDialogView";
    // The menu's entries: favourite, add to a playlist, up next, share, playback, equaliser,
    // surround, quick play; the keys pass greyed ones over, so each is tried a few places.
    const std::vector<int> order = upNext ? std::vector<int>{3, 2, 1, 4}
                                          : target == "list ViewTypeSettingsPlayback" ? std::vector<int>{5, 4, 6, 3}
                                          : target == "list ViewTypeSurround"        ? std::vector<int>{7, 6, 8, 5}
                                                                                      : std::vector<int>{6, 5, 7, 4};
    // Its settings button, at the right of its header.
    for (const auto& [cx, cy] : std::vector<std::pair<int, int>>{{g->width - 22, 22}, {g->width - 22, 36}}) {
      for (int downs : order) {
        click(g->x + cx, g->y + cy);
        pause(400ms);  // the menu opens
        for (int i = 0; i < downs; ++i) x_.key("Down");
        x_.key("Return");
        std::vector<std::string> seen;
        if (awaitTrace(target, 1500ms, &seen)) {
          const std::string entry = "menu at (" + std::to_string(cx) + "," + std::to_string(cy) + "), down x" + std::to_string(downs);
          if (!upNext) {
            // A few drags over the screen it opened (sliders, bands, rows), then back.
            pause(800ms);
            for (int i = 0; i < 3; ++i) dragRow();
            x_.key("Escape");
            return what + entry + ", reached";
          }
          pause(1500ms);  // the dialog slides in
          // Its list's first rows lie a third down the window (the dialog is centred); one of
          // them is drawn down, then, while no drag began (a lone song, a list reloaded as the
          // song changed under the press), the ones below it.
          bool dragged = false;
          for (int below = 0; below < 3 && !dragged; ++below) {
            dragListRow(*g, 0, g->y + g->height / 3 + 50 * below);
            dragged = awaitRowDrag("NextMusicDialogView", 3s);
          }
          x_.key("Escape");
          return what + "up next by " + entry + (dragged ? ", song dragged" : ", no drag");
        }
        // Another entry: its dialog or screen closed again.
        readTrace();
        if (openDialogs_ > 0) x_.key("Escape");
        for (const std::string& line : seen)
          if (line.rfind("list ", 0) == 0 ||
              (line.rfind("appeared ", 0) == 0 && line != "appeared MusicViewController"))
            x_.key("Escape");
        pause(300ms);
      }
    }
    return what + "no entry led to " + target;
  }

  // The home tab's settings button (at the right of its title bar, found by trying).
  bool openSettings() {
    const auto g = x_.geometry(window_);
    if (!g) return false;
    for (int dx : {22, 56, 90}) {
      for (int dy : {40, 24, 58}) {
        x_.key("Escape");
        x_.key("1", {"Alt_L"});
        for (int i = 0; i < 3; ++i) x_.key("Left", {"Alt_L"});
        pause(300ms);
        click(g->x + g->width - dx, g->y + dy);
        if (awaitTrace("list ViewTypeSettings", 2s)) {
          pause(400ms);
          return true;
        }
      }
    }
    return false;
  }

  // Clicks down the rows of one page of the settings list (scrolled `page` pages down); each
  // screen a row opens is left with Alt+Left, each dialog answered with Return (the import
  // wanted) or closed with Escape. True when `importOnly` and the import was confirmed.
  bool sweepSettingsPage(int page, bool importOnly) {
    const auto g = x_.geometry(window_);
    if (!g) return false;
    const int x = g->x + g->width / 3;
    auto scroll = [&] {
      for (int i = 0; i < page * 6; ++i) {
        x_.moveTo(x, g->y + g->height / 2);
        x_.button(5, true);
        x_.button(5, false);
      }
      pause(300ms);
    };
    scroll();
    const int top = g->y + kTitleBarHeight + 10, bottom = g->y + g->height - 20;
    // A click every 40 px hits every row (a settings row is higher) and the headers between them.
    std::vector<int> ys;
    for (int y = top; y < bottom; y += 40) ys.push_back(y);
    int dialogs = 0;
    std::string opened;
    for (const int y : ys) {
      click(x, y);
      std::vector<std::string> seen;
      awaitTrace("", 900ms, &seen);
      pause(200ms);
      for (std::string& line : readTrace()) seen.push_back(std::move(line));
      bool pushed = false;
      for (const std::string& line : seen) {
        if (line.rfind("list ", 0) == 0 && line != "list ViewTypeSettings") {
          pushed = true;
          opened += " " + line.substr(5);
        }
      }
      if (openDialogs_ > 0) {
        // The confirmations (export, import, rebuild), the pass phrase and the version dialog;
        // for the import alone, the second of them (the first is the export's) is confirmed.
        ++dialogs;
        opened += " dialog";
        const bool confirm = !importOnly || dialogs == 2;
        if (importOnly && dialogs == 1) {
          // The export's: closed, and the row below it (the import) opened by key.
          x_.key("Escape");
          awaitTrace("dialog closed", 2s);
          pause(300ms);
          x_.key("Down");
          x_.key("Return");
          if (!awaitTrace("dialog ", 2s)) return false;
          ++dialogs;
          for (int answer = 0; answer < 4 && openDialogs_ > 0; ++answer) {
            x_.key("Return");
            awaitTrace("dialog ", 3s);
            pause(300ms);  // the next one shows
            readTrace();
          }
          return true;
        }
        // The busy and the result dialogs follow a confirmation: each is answered in turn.
        for (int answer = 0; answer < 4 && openDialogs_ > 0; ++answer) {
          x_.key(confirm ? "Return" : "Escape");
          awaitTrace("dialog ", 3s);
          pause(300ms);  // the next one shows
          readTrace();
        }
        if (importOnly && confirm) return true;
      }
      if (pushed) {
        x_.key("Left", {"Alt_L"});
        if (!awaitTrace("list ViewTypeSettings", 3s)) {
          if (!openSettings()) return false;
          scroll();
        }
      }
    }
    note("settings page " + std::to_string(page) + ": " + std::to_string(ys.size()) + " clicks, opened" + opened);
    return false;
  }

  std::string tourSettings() {
    if (!tourWindow()) return "no window";
    if (!openSettings()) return "no settings button found";
    const int page = tourPage_++ % 5;
    sweepSettingsPage(page, false);
    return "settings list page " + std::to_string(page) + " swept";
  }

  // The storage tab and each of its rows (a storage present opens its file list), and the
  // settings list's storage rows through the settings.
  std::string tourStorage() {
    const auto g = tourWindow();
    if (!g) return "no window";
    x_.key("Escape");
    x_.key("3", {"Alt_L"});
    for (int i = 0; i < 3; ++i) x_.key("Left", {"Alt_L"});
    if (!awaitTrace("list ViewTypeExternalStorageView", 2s)) return "no storage tab";
    pause(500ms);
    std::string what = "storage tab";
    // Its first rows, under their headers (a click every 40 px: a row is higher); a storage
    // row opens the storage's files, greyed ones nothing until the storage answers.
    for (int y = g->y + kTitleBarHeight + 10; y < g->y + kTitleBarHeight + 330; y += 40) {
      click(g->x + g->width / 3, y);
      std::vector<std::string> seen;
      awaitTrace("list ", 1500ms, &seen);
      if (std::find(seen.begin(), seen.end(), "list ViewTypeStorageFileList") != seen.end()) what += ", a storage's files";
      if (std::any_of(seen.begin(), seen.end(), [](const std::string& line) { return line.rfind("list ", 0) == 0; })) {
        x_.key("Left", {"Alt_L"});
        if (!awaitTrace("list ViewTypeExternalStorageView", 3s)) break;
        pause(300ms);
      }
    }
    if (openSettings()) {
      sweepSettingsPage(0, false);
      what += ", the settings' storage rows";
    }
    return what;
  }

  // Clicks down the rows of the list on screen every 40 px (a row is higher), from `top` on;
  // each screen a click pushed is noted and left with Alt+Left until `home` (a trace line)
  // shows again, each dialog closed with Escape. The screens pushed, by their trace lines.
  std::string clickDownRows(const monkey::Rect& g, int top, const std::string& home) {
    std::string opened;
    const int x = g.x + g.width / 3;
    for (int y = top; y < g.y + g.height - 20; y += 40) {
      click(x, y);
      std::vector<std::string> seen;
      awaitTrace("", 900ms, &seen);
      pause(200ms);
      for (std::string& line : readTrace()) seen.push_back(std::move(line));
      for (const std::string& line : seen) {
        if (line.rfind("list ", 0) != 0 || line == home) continue;
        opened += " " + line.substr(5);
        // A few random actions there before going back, as a user tries a screen.
        for (int i = 0; i < 2; ++i) dragRow();
        x_.focus(window_);
        // Escape leaves a pushed screen as Alt+Left does (and closes a presented one); a drag
        // given up with Escape may have left it already. Each key only while `home` is not
        // on top, or it would leave `home` too.
        if (!awaitTopList(home, 500ms)) {
          x_.key("Escape");
          if (!awaitTopList(home, 2s)) {
            x_.key("Left", {"Alt_L"});
            if (!awaitTopList(home, 3s)) return opened + " (lost)";
          }
        }
        // A presented screen (a store's sign-in) fades out over the list, which takes no click
        // meanwhile: the next row's click would be lost.
        pause(500ms);
        break;
      }
      for (int answer = 0; answer < 3 && openDialogs_ > 0; ++answer) {
        x_.key("Escape");
        awaitTrace("dialog closed", 2s);
        pause(400ms);  // it fades out over the list, which takes no click meanwhile
        readTrace();
      }
    }
    return opened;
  }

  // A screen the settings list opens (`screen`, its trace line), found by clicking down the
  // settings list's first pages, and the screens each of its rows opens.
  std::string tourSettingsScreen(const std::string& screen) {
    const auto g = tourWindow();
    if (!g) return "no window";
    if (!openSettings()) return "no settings button found";
    const int x = g->x + g->width / 3;
    for (int page = 0; page < 3; ++page) {
      for (int i = 0; i < page * 6; ++i) {
        x_.moveTo(x, g->y + g->height / 2);
        x_.button(5, true);
        x_.button(5, false);
      }
      pause(300ms);
      for (int y = g->y + kTitleBarHeight + 10; y < g->y + g->height - 20; y += 40) {
        click(x, y);
        std::vector<std::string> seen;
        awaitTrace("list ", 1200ms, &seen);
        if (std::find(seen.begin(), seen.end(), screen) != seen.end()) {
          pause(500ms);
          return screen.substr(5) + " reached; its rows opened" + clickDownRows(*g, g->y + kTitleBarHeight + 10, screen);
        }
        readTrace();
        if (openDialogs_ > 0) x_.key("Escape");
        for (const std::string& line : seen) {
          if (line.rfind("list ", 0) == 0 && line != "list ViewTypeSettings") {
            x_.key("Left", {"Alt_L"});
            if (!awaitTrace("list ViewTypeSettings", 3s) && !openSettings()) return "lost the settings list";
            break;
          }
        }
      }
      if (!openSettings()) return "lost the settings list";
    }
    return "no row of the settings list led to " + screen.substr(5);
  }

  // The home tab's quick-function card (its button found by clicking down the home screen),
  // its list, a function made there when it has fewer than two (named, its place recorded
  // with nothing chosen, completed by the title bar's buttons), and a function's row dragged.
  std::string tourQuickFunctions() {
    const auto g = tourWindow();
    if (!g) return "no window";
    auto home = [&] {
      x_.key("Escape");
      x_.key("1", {"Alt_L"});
      for (int i = 0; i < 3; ++i) x_.key("Left", {"Alt_L"});
      pause(400ms);
    };
    bool found = false;
    std::string what;
    // Where the card's button was found before first, then down the home screen.
    std::vector<std::pair<int, int>> spots;
    if (quickCardAt_) spots.push_back(*quickCardAt_);
    for (int dx : {40, 70, 110, 160})
      for (int dy = kTitleBarHeight + 10; dy < g->height - kBottomBarsHeight; dy += 30) spots.emplace_back(dx, dy);
    for (const auto& [dx, dy] : spots) {
      home();
      click(g->x + g->width - dx, g->y + dy);
      std::vector<std::string> seen;
      awaitTrace("list ", 1200ms, &seen);
      found = std::find(seen.begin(), seen.end(), "list ViewTypeQuickList") != seen.end();
      readTrace();
      if (found) {
        quickCardAt_ = {dx, dy};
        what = "quick functions by (" + std::to_string(g->width - dx) + "," + std::to_string(dy) + ")";
        break;
      }
      if (openDialogs_ > 0) x_.key("Escape");
    }
    if (!found) return "no quick-function list found from the home tab";
    pause(600ms);
    // Two functions at least, so a row can move; each made from the create row (the first).
    for (int made = quickFunctionsMade_; made < 2; ++made) {
      auto rows = rowsWhenShown(*g);
      const int y = rows.empty() ? g->y + kTitleBarHeight + 40 : rows.front().y + rows.front().height / 2;
      click(g->x + g->width / 3, y);
      if (!awaitTrace("dialog CreatePlaylistDialogView", 2s)) {
        what += ", the create row asked no name";
        break;
      }
      pause(400ms);
      const std::string name = "q" + std::to_string(options_.seed % 1000) + "n" + std::to_string(++quickFunctionsNamed_);
      for (char c : name) x_.key(std::string(1, c));
      x_.key("Return");
      awaitTrace("dialog closed", 2s);
      pause(1000ms);  // the recording's library slides in
      // Its completion: one of the buttons at the right of a title bar, found by trying; the
      // new function's settings show once it is stored.
      bool stored = false;
      for (int dx : {30, 60, 95}) {
        for (int dy : {24, 40, 58, 80}) {
          click(g->x + g->width - dx, g->y + dy);
          std::vector<std::string> seen;
          awaitTrace("list ", 1200ms, &seen);
          if (std::find(seen.begin(), seen.end(), "list ViewTypeSettingsQuickFunction") != seen.end()) stored = true;
          if (stored) break;
        }
        if (stored) break;
      }
      if (!stored) {
        what += ", no function stored";
        x_.key("Escape");
        break;
      }
      ++quickFunctionsMade_;
      what += ", made " + name;
      x_.key("Left", {"Alt_L"});
      if (!awaitTrace("list ViewTypeQuickList", 3s)) {
        x_.key("Escape");
        if (!awaitTrace("list ViewTypeQuickList", 3s)) return what + ", lost the list";
      }
      pause(500ms);
    }
    // The second row (the first function) drawn down onto the next.
    dragListRow(*g, 1);
    const bool dragged = awaitRowDrag("OvQuickFunctionListViewController", 3s);
    return what + (dragged ? ", a function dragged" : ", no drag");
  }

  // The streaming service of the settings list (Settings, Streaming Services): signed in
  // through the browser stand-in when it is not, its categories opened, sorted by a drag with
  // the title bar's sort button on, and a category's list opened.
  std::string tourStreaming() {
    const auto g = tourWindow();
    if (!g) return "no window";
    if (!openSettings()) return "no settings button found";
    const int x = g->x + g->width / 3;
    bool services = false;
    for (int y = g->y + kTitleBarHeight + 10; y < g->y + g->height - 20 && !services; y += 40) {
      click(x, y);
      std::vector<std::string> seen;
      awaitTrace("list ", 1200ms, &seen);
      services = std::find(seen.begin(), seen.end(), "list ViewTypeStreamingView") != seen.end();
      readTrace();
      if (openDialogs_ > 0) x_.key("Escape");
      if (!services)
        for (const std::string& line : seen)
          if (line.rfind("list ", 0) == 0 && line != "list ViewTypeSettings") {
            x_.key("Left", {"Alt_L"});
            if (!awaitTrace("list ViewTypeSettings", 3s) && !openSettings()) return "lost the settings list";
            break;
          }
    }
    if (!services) return "no streaming services row found";
    pause(500ms);
    std::string what = "streaming services";
    bool categories = false;
    // Its rows: a click signs in (the browser stand-in answers, a dialog says it is done) or,
    // signed in, opens the categories.
    for (int attempt = 0; attempt < 3 && !categories; ++attempt) {
      const auto rows = rowsWhenShown(*g);
      std::vector<int> ys;
      for (const monkey::Rect& r : rows) ys.push_back(r.y + r.height / 2);
      for (int y = g->y + kTitleBarHeight + 30; y < g->y + g->height / 2; y += 40) ys.push_back(y);
      for (int y : ys) {
        click(x, y);
        std::vector<std::string> seen;
        awaitTrace("list ViewTypeStreamingDetailView", 4s, &seen);
        if (std::find(seen.begin(), seen.end(), "list ViewTypeStreamingDetailView") != seen.end()) {
          categories = true;
          break;
        }
        readTrace();
        if (openDialogs_ > 0) {
          // The sign-in's completion, or a sign-out's confirmation: Escape keeps the session.
          what += ", a dialog";
          x_.key(attempt == 0 ? "Return" : "Escape");
          awaitTrace("dialog closed", 2s);
          readTrace();
        }
        for (const std::string& line : seen)
          if (line.rfind("list ", 0) == 0) {
            x_.key("Left", {"Alt_L"});
            awaitTrace("list ViewTypeStreamingView", 3s);
            break;
          }
      }
    }
    if (!categories) return what + ", no categories";
    pause(800ms);
    what += ", categories";
    // The sort button, a row drawn down, the button again (the order is kept).
    bool dragged = false;
    for (int dx : {22, 56, 90}) {
      for (int dy : {40, 24, 58}) {
        click(g->x + g->width - dx, g->y + dy);
        pause(400ms);
        dragListRow(*g, 0);
        if (awaitRowDrag("OvStreamingDetailViewController", 1500ms)) {
          dragged = true;
          click(g->x + g->width - dx, g->y + dy);
          break;
        }
        readTrace();
        if (openDialogs_ > 0) x_.key("Escape");
      }
      if (dragged) break;
    }
    what += dragged ? ", a category dragged" : ", no drag";
    pause(500ms);
    // A category's list: one of the rows, a few random actions there.
    const auto rows = rowsWhenShown(*g);
    if (!rows.empty()) {
      const monkey::Rect& row = rows[size_t(uniform(0, int(rows.size()) - 1))];
      click(x, row.y + row.height / 2);
      std::vector<std::string> seen;
      if (awaitTrace("list ", 3s, &seen)) {
        for (Place& place : places_)
          if (std::string(place.name) == "streaming: a category's list" && place.reached++ == 0)
            note("reached streaming: a category's list");
        what += ", a category's list";
        for (int i = 0; i < 3; ++i) dragRow();
      }
    }
    return what;
  }

  // Prints what was reached and how often; the count of places never reached (those that need
  // a storage only when one was attached).
  int reportReached() {
    int missed = 0;
    std::printf("window-monkey: reached\n");
    for (const Place& place : places_) {
      const bool required = (!place.needsStorage || !options_.wifidisk.empty()) &&
                            (!place.needsStreaming || !options_.fakeStreaming.empty());
      if (place.reached == 0 && required) ++missed;
      std::printf("  %-34s %s\n", place.name,
                  place.reached > 0 ? (std::to_string(place.reached) + " times").c_str()
                                    : (required ? "NEVER" : place.needsStorage ? "never (no storage attached)"
                                                                                : "never (no streaming service)"));
    }
    if (missed > 0)
      std::printf("window-monkey: %d of the sort modes and settings and storage screens never reached\n", missed);
    return missed;
  }

  size_t traceFrom_ = 0;
  std::optional<size_t> stallFrom_;  // where the log tells of a stall not yet ended
  int openDialogs_ = 0;  // shown and not yet closed, by the trace
  std::string lastList_;  // the trace's last "list ..." line: the screen on top
  bool playlistImported_ = false;
  int sinceTour_ = 0;
  int tourNext_ = 0;
  int tourPage_ = 0;
  int quickFunctionsMade_ = 0;
  std::optional<std::pair<int, int>> quickCardAt_;  // from the window's right and top
  int quickFunctionsNamed_ = 0;

  // ---- the log ------------------------------------------------------------------------------
  void note(const std::string& what) {
    const double seconds = std::chrono::duration<double>(Clock::now() - began_).count();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "#%06llu %9.3f s  ", (unsigned long long)actions_, seconds);
    const std::string line = prefix + what;
    actionsLog_ << line << "\n";
    actionsLog_.flush();
    recent_.push_back(line);
    if (recent_.size() > kKeptActions) recent_.pop_front();
  }

  static std::string at(int x, int y, const monkey::Rect& r) {
    return "(" + std::to_string(x - r.x) + "," + std::to_string(y - r.y) + ") in " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  }
  static std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", value);
    return text;
  }
  static std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
  }
  static size_t fileSize(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size_t(size);
  }
  static std::string tail(const fs::path& path, size_t from) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const size_t size = size_t(in.tellg());
    const size_t start = std::max(from, size > 20000 ? size - 20000 : 0);
    in.seekg(std::streamoff(start));
    std::string text(size - start, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    return text;
  }

  const Options& options_;
  const monkey::Home& home_;
  const monkey::PacedSink& sink_;
  std::mt19937_64 random_;
  monkey::XDriver x_;
  monkey::Program app_;
  std::ofstream actionsLog_;
  std::deque<std::string> recent_;
  Window window_ = 0;
  size_t logFrom_ = 0;
  unsigned long long actions_ = 0;
  int starts_ = 0;
  int findings_ = 0;
  int songs_ = 0;
  std::optional<Clock::time_point> firstSongAt_;
  std::string lastSong_;
  const Clock::time_point began_ = Clock::now();
};

// A UDP port free on this machine now (the program's discovery port, where the device answers).
int freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The fake Wi-Fi storage device in its hostile mode, and the preferences that lead the program to
// it (written over the home's, whose one entry they keep).
class HostileWifiDisk {
 public:
  HostileWifiDisk(const std::string& program, const monkey::Home& home, const fs::path& out, uint64_t seed)
      : log_(out / "wifidisk.log"), fake_(program, {}, log_) {
    const fs::path tree = home.root.parent_path() / "wifidisk";
    std::error_code ec;
    fs::create_directories(tree / "SD" / "Music", ec);
    for (const auto& entry : fs::directory_iterator(home.root / "Documents", ec))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), tree / "SD" / "Music" / entry.path().filename(), ec);
    const int phonePort = freeUdpPort();
    if (phonePort == 0) {
      error_ = "no free UDP port";
      return;
    }
    if (!fake_.start({"--addr", "127.0.0.2", "--discovery-port", "0", "--phone-port", std::to_string(phonePort),
                      "--command-port", "0", "--http-port", "0", "--tree", tree.string(), "--hostile",
                      std::to_string(seed)})) {
      error_ = "cannot start " + program;
      return;
    }
    // "listening ADDR udp PORT tcp PORT http PORT", once bound.
    int udp = 0, tcp = 0, http = 0;
    char address[64] = {};
    for (int look = 0; look < 100 && udp == 0; ++look) {
      std::this_thread::sleep_for(100ms);  // polling the log for the line
      std::ifstream in(log_);
      std::string line;
      while (std::getline(in, line))
        if (std::sscanf(line.c_str(), "listening %63s udp %d tcp %d http %d", address, &udp, &tcp, &http) == 4) break;
      if (!fake_.running()) break;
    }
    if (udp == 0) {
      error_ = "the fake Wi-Fi storage device did not say where it listens (" + log_.string() + ")";
      return;
    }
    auto integer = [](const char* key, int value) {
      return std::string("  <key>") + key + "</key>\n  <integer>" + std::to_string(value) + "</integer>\n";
    };
    std::ofstream(home.root / "Preferences.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>dPrefKeyConnectDeviceStartUpOn</key>\n  <false/>\n"
           "  <key>WirelessStorageBroadcastAddress</key>\n  <string>" << address << "</string>\n"
        << integer("WirelessStorageDeviceDiscoveryPort", udp) << integer("WirelessStorageDeviceCommandPort", tcp)
        << integer("WirelessStoragePhoneDiscoveryPort", phonePort) << integer("WirelessStoragePhoneStatusPort", 0)
        << integer("WirelessStorageDeviceHttpPort", http) << "</dict>\n</plist>\n";
    std::printf("window-monkey: hostile Wi-Fi storage device at %s (udp %d, tcp %d, http %d); its log %s\n", address,
                udp, tcp, http, log_.c_str());
  }
  ~HostileWifiDisk() {
    if (fake_.running()) fake_.stop(10s);
  }
  const std::string& error() const { return error_; }

 private:
  fs::path log_;
  monkey::Program fake_;
  std::string error_;
};

// The fake streaming services, and what points the program at them: their addresses, and a
// browser (xdg-open) that opens the sign-in page, goes on to the address it links and follows
// its redirect to the program, as a user's browser does once they agreed.
class FakeStreaming {
 public:
  FakeStreaming(const std::string& program, const monkey::Home& home, const fs::path& out)
      : log_(out / "fake-streaming.log"), fake_(program, {}, log_) {
    if (!fake_.start()) {
      error_ = "cannot start " + program;
      return;
    }
    // "export NAME=VALUE" lines, once listening.
    for (int look = 0; look < 100 && environment_.size() < 3; ++look) {
      std::this_thread::sleep_for(100ms);  // polling the log for the lines
      environment_.clear();
      std::ifstream in(log_);
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("export ORVALO_SPOTIFY_", 0) == 0) environment_.push_back(line.substr(7));
      if (!fake_.running()) break;
    }
    if (environment_.size() < 3) {
      error_ = "the fake streaming services did not say where they listen (" + log_.string() + ")";
      return;
    }
    const fs::path bin = home.root.parent_path() / "bin";
    std::error_code ec;
    fs::create_directories(bin, ec);
    // The program hands the browser a local page that sends it on to the sign-in (its link,
    // escaped as an attribute), or else an address.
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\n"
           "url=\"$1\"\n"
           "if [ -f \"$1\" ]; then\n"
           "  url=$(sed -n 's/.*<a href=\"\\([^\"]*\\)\".*/\\1/p' \"$1\" | head -n 1 |\n"
           "        sed -e 's/&quot;/\"/g' -e \"s/&#39;/'/g\" -e \"s/&apos;/'/g\" -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\\&/g')\n"
           "fi\n"
           "exec curl --silent --location --max-redirs 2 --output /dev/null \"$url\"\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all, ec);
    const char* path = std::getenv("PATH");
    environment_.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    environment_.push_back("ORVALO_NET_INTERFACE=lo");
    std::printf("window-monkey: fake streaming services; their log %s\n", log_.c_str());
  }
  ~FakeStreaming() {
    if (fake_.running()) fake_.stop(10s);
  }
  const std::string& error() const { return error_; }
  const std::vector<std::string>& environment() const { return environment_; }

 private:
  fs::path log_;
  monkey::Program fake_;
  std::vector<std::string> environment_;
  std::string error_;
};

// The fake stores (mora, OTOTOY, e-orvalo, the demo songs' server), and the addresses that point
// the program at them, so that nothing a store screen sends leaves this machine.
class FakeStores {
 public:
  FakeStores(const std::string& program, const fs::path& out)
      : log_(out / "fake-stores.log"), fake_(program, {"ORVALO_MORA_CLIENT_TOKEN=" + std::string(64, '0')}, log_) {
    if (!fake_.start()) {
      error_ = "cannot start " + program;
      return;
    }
    // "mora URL", "ototoy URL", "e-orvalo URL NAMESPACE", "demo URL", once listening.
    for (int look = 0; look < 100 && environment_.empty(); ++look) {
      std::this_thread::sleep_for(100ms);  // polling the log for the lines
      std::ifstream in(log_);
      std::string line;
      std::vector<std::string> found;
      while (std::getline(in, line)) {
        char first[512] = {}, second[128] = {};
        if (std::sscanf(line.c_str(), "mora %511s", first) == 1) found.push_back(std::string("ORVALO_MORA_BASE_URL=") + first);
        else if (std::sscanf(line.c_str(), "ototoy %511s", first) == 1) found.push_back(std::string("ORVALO_OTOTOY_BASE_URL=") + first);
        else if (std::sscanf(line.c_str(), "e-orvalo %511s %127s", first, second) == 2) {
          found.push_back(std::string("ORVALO_EORVALO_BASE_URL=") + first);
          found.push_back(std::string("ORVALO_EORVALO_NAMESPACE=") + second);
        } else if (std::sscanf(line.c_str(), "demo %511s", first) == 1) {
          found.push_back(std::string("ORVALO_DEMO_BASE_URL=") + first);
        }
      }
      if (found.size() >= 5) environment_ = std::move(found);
      if (!fake_.running()) break;
    }
    if (environment_.empty()) {
      error_ = "the fake stores did not say where they listen (" + log_.string() + ")";
      return;
    }
    environment_.push_back("ORVALO_MORA_CLIENT_TOKEN=" + std::string(64, '0'));
    environment_.push_back("ORVALO_NET_INTERFACE=lo");
    std::printf("window-monkey: fake stores; their log %s\n", log_.c_str());
  }
  ~FakeStores() {
    if (fake_.running()) fake_.stop(10s);
  }
  const std::string& error() const { return error_; }
  const std::vector<std::string>& environment() const { return environment_; }

 private:
  fs::path log_;
  monkey::Program fake_;
  std::vector<std::string> environment_;
  std::string error_;
};

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--program" && more) options.program = argv[++i];
    else if (a == "--seconds" && more) options.seconds = std::atoi(argv[++i]);
    else if (a == "--seed" && more) options.seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--out" && more) options.out = argv[++i];
    else if (a == "--answer-limit" && more) options.answerLimitSeconds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--block-limit" && more) options.blockLimitMs = std::max(0, std::atoi(argv[++i]));
    else if (a == "--wifidisk" && more) options.wifidisk = argv[++i];
    else if (a == "--fake-streaming" && more) options.fakeStreaming = argv[++i];
    else if (a == "--fake-stores" && more) options.fakeStores = argv[++i];
    else if (a == "--require-all") options.requireAll = true;
    else return usage();
  }
  if (options.program.empty() || options.seconds <= 0) return usage();
  ::signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  fs::remove_all(options.out, ec);
  fs::create_directories(options.out);
  options.out = fs::absolute(options.out);
  std::printf("window-monkey: seed %llu, %d s, out %s\n", (unsigned long long)options.seed, options.seconds,
              options.out.c_str());
  std::fflush(stdout);
  const monkey::Home home = monkey::makeHome(options.out / "run");
  if (!home.error.empty()) {
    std::fprintf(stderr, "window-monkey: %s\n", home.error.c_str());
    return 2;
  }
  std::optional<HostileWifiDisk> wifidisk;
  if (!options.wifidisk.empty()) {
    wifidisk.emplace(options.wifidisk, home, options.out, options.seed);
    if (!wifidisk->error().empty()) {
      std::fprintf(stderr, "window-monkey: %s\n", wifidisk->error().c_str());
      return 2;
    }
  }
  std::optional<FakeStreaming> streaming;
  if (!options.fakeStreaming.empty()) {
    streaming.emplace(options.fakeStreaming, home, options.out);
    if (!streaming->error().empty()) {
      std::fprintf(stderr, "window-monkey: %s\n", streaming->error().c_str());
      return 2;
    }
  }
  std::optional<FakeStores> stores;
  if (!options.fakeStores.empty()) {
    stores.emplace(options.fakeStores, options.out);
    if (!stores->error().empty()) {
      std::fprintf(stderr, "window-monkey: %s\n", stores->error().c_str());
      return 2;
    }
  }
  monkey::PacedSink sink(options.out / "run");
  if (!sink.ok()) {
    std::fprintf(stderr, "window-monkey: no sound device plugin beside the monkey\n");
    return 2;
  }
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // An aborted program prints the stack it hung on.
  asan += std::string(asan.empty() ? "" : ":") + "handle_abort=1";
  std::vector<std::string> environment{
      "ORVALO_HOME=" + home.root.string(),
      "HOME=" + home.root.string(),
      "XDG_CONFIG_HOME=" + (home.root / "config").string(),
      "XDG_DATA_HOME=" + (home.root / "data").string(),
      "XDG_MUSIC_DIR=" + (home.root / "Music").string(),
      "ALSA_CONFIG_PATH=" + sink.config().string(),
      "QT_QPA_PLATFORM=xcb",
      // No desktop bus: libdbus keeps a buffer for the life of the process, which the leak
      // checker would report at every end.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
      "ASAN_OPTIONS=" + asan,
      // The screen trace tells the tour where its clicks and keys led.
      "QT_LOGGING_RULES=orvalo.screens.debug=true",
  };
  if (options.blockLimitMs > 0) environment.push_back("ORVALO_MAIN_LOOP_LIMIT_MS=" + std::to_string(options.blockLimitMs));
  if (streaming) environment.insert(environment.end(), streaming->environment().begin(), streaming->environment().end());
  if (stores) environment.insert(environment.end(), stores->environment().begin(), stores->environment().end());
  Monkey monkey(options, home, sink, environment);
  const int status = monkey.run();
  std::printf("window-monkey: the sound device took %.1f MB\n", double(sink.bytes()) / 1e6);
  return status;
}
