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
// a generous bound). A sanitizer report, an unexpected end or a hang is a finding: its report
// (for a hang, the stack the aborted program printed) is kept with the last actions in a
// folder of its own, and the program is started again until the time is up. Besides, it opens a
// row's menu and picks an entry by key (a playlist's sort list, up next), clicks the buttons of
// the title bar (edit and sort modes, settings), walks down the lists of every tab (the settings'
// and the storages' screens), and drags list rows up and down slowly, as a user sorting a list
// does. With --wifidisk it runs the fake Wi-Fi storage device in its hostile mode (a new fault
// every few seconds) and points the program's preferences at it.
//   window-monkey --program PATH [--seconds N] [--seed N] [--out DIR] [--answer-limit SECONDS]
//                 [--wifidisk FAKE-WIFIDISK-PATH]
// Exit status 0 without findings, 1 with findings, 2 when it could not run.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
  std::string wifidisk;         // the fake device's program; none without it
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
// How long after a song started the device must have had some of it (a bound, not a pace).
constexpr auto kSoundWithin = 20s;

int usage() {
  std::fprintf(stderr,
               "usage: window-monkey --program PATH [--seconds N] [--seed N] [--out DIR] [--answer-limit SECONDS]\n"
               "                     [--wifidisk FAKE-WIFIDISK-PATH]\n");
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
      act();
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
    checkSoundReachedTheDevice();
    std::printf("window-monkey: %llu actions, %d program starts, %d songs started, %d findings; log %s\n",
                (unsigned long long)actions_, starts_, songs_, findings_, (options_.out / "actions.log").c_str());
    return findings_ > 0 ? 1 : 0;
  }

 private:
  // ---- the program --------------------------------------------------------------------------
  bool startProgram() {
    logFrom_ = fileSize(options_.out / "program.log");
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
    ++findings_;
    const fs::path folder = options_.out / ("finding-" + std::to_string(findings_));
    fs::create_directories(folder);
    screenshot(folder / "screen.png");
    std::string report = programLog ? monkey::sanitizerReport(options_.out / "program.log", logFrom_) : "";
    if (report.empty() && programLog) report = tail(options_.out / "program.log", logFrom_);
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
    lastSong_ = std::move(song);
    ++songs_;
    if (!firstSongAt_) firstSongAt_ = Clock::now();
    note("song started (" + std::to_string(songs_) + ")");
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
    else if (a == "--wifidisk" && more) options.wifidisk = argv[++i];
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
  // About a 48 kHz stereo device of 32-bit samples.
  monkey::PacedSink sink(options.out / "run", 48000.0 * 8);
  if (!sink.ok()) {
    std::fprintf(stderr, "window-monkey: cannot make the sound device's pipe\n");
    return 2;
  }
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // An aborted program prints the stack it hung on.
  asan += std::string(asan.empty() ? "" : ":") + "handle_abort=1";
  const std::vector<std::string> environment{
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
  };
  Monkey monkey(options, home, sink, environment);
  const int status = monkey.run();
  std::printf("window-monkey: the sound device took %.1f MB\n", double(sink.bytes()) / 1e6);
  return status;
}
