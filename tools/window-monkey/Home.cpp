#include "Home.h"

#include <cstdlib>
#include <fstream>

namespace monkey {

namespace fs = std::filesystem;

namespace {

// Single-quoted for the shell: every name here is our own, but a folder from the caller is not.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Song {
  const char* folder;  // under the home
  const char* file;
  const char* title;
  const char* artist;
  const char* album;
  int track;
  int seconds;
  int rateHz;
  const char* encode;  // ffmpeg's output options
};

// Short songs, so that lists end and songs change often while the monkey plays.
constexpr Song kSongs[] = {
    {"Documents", "Tide Pools.flac", "Tide Pools", "Amara Quinn", "Harbour Lights", 1, 9, 44100, "-sample_fmt s16"},
    {"Documents", "Salt Road.flac", "Salt Road", "Amara Quinn", "Harbour Lights", 2, 12, 96000, "-sample_fmt s32"},
    {"Documents", "Lantern.mp3", "Lantern", "Owen Marsh", "Lowland", 1, 7, 44100, "-c:a libmp3lame -b:a 128k"},
    {"Documents", "Quay.m4a", "Quay", "Owen Marsh", "Lowland", 2, 8, 48000, "-c:a aac -b:a 96k"},
    {"Music/Field Notes", "Morning.flac", "Morning", "Ines Vale", "Field Notes", 1, 6, 48000, "-sample_fmt s16"},
    {"Music/Field Notes", "Evening.flac", "Evening", "Ines Vale", "Field Notes", 2, 6, 48000, "-sample_fmt s16"},
};

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

Home makeHome(const fs::path& folder) {
  Home home;
  home.root = folder / "home";
  std::error_code ec;
  fs::create_directories(home.root / "Documents", ec);
  fs::create_directories(home.root / "Music" / "Field Notes", ec);
  fs::create_directories(home.root / "config", ec);
  // A returning user's preferences: the welcome dialog, which only its Start button closes, would
  // otherwise cover the window at every start, and random clicks seldom find that button.
  std::ofstream(home.root / "Preferences.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "  <key>dPrefKeyConnectDeviceStartUpOn</key>\n  <false/>\n</dict>\n</plist>\n";
  int frequency = 220;
  for (const Song& s : kSongs) {
    frequency += 110;
    const fs::path out = home.root / s.folder / s.file;
    const std::string command = "ffmpeg -nostdin -y -f lavfi -i 'sine=frequency=" + std::to_string(frequency) +
                                ":duration=" + std::to_string(s.seconds) + "' -ac 2 -ar " + std::to_string(s.rateHz) +
                                " " + s.encode + " -metadata title='" + s.title + "' -metadata artist='" + s.artist +
                                "' -metadata album='" + s.album + "' -metadata track=" + std::to_string(s.track) + " " +
                                quoted(out);
    if (!run(command)) {
      home.error = "ffmpeg could not make " + out.string();
      return home;
    }
  }
  // A 24-bit WAV from sox, among the imported songs.
  const fs::path wave = home.root / "Documents" / "Night Ferry.wav";
  if (!run("sox -n -r 48000 -b 24 -c 2 " + quoted(wave) + " synth 6 pluck 330")) {
    home.error = "sox could not make " + wave.string();
    return home;
  }

  // A playlist file for the settings list's import: the tour sorts its songs.
  std::ofstream(home.root / "Documents" / "Harbour Mix.m3u")
      << "#EXTM3U\n#PLAYLIST:Harbour Mix\nSalt Road.flac\nLantern.mp3\nTide Pools.flac\nQuay.m4a\n";

  // What a second start hands over: songs, a folder of them, and files that are no music.
  const fs::path outside = folder / "outside";
  fs::create_directories(outside / "Folder", ec);
  const fs::path handed[] = {outside / "Handed Over.flac", outside / "Folder" / "In A Folder.wav"};
  if (!run("sox -n -r 44100 -b 16 -c 2 " + quoted(handed[0]) + " synth 5 sine 600") ||
      !run("sox -n -r 44100 -b 16 -c 2 " + quoted(handed[1]) + " synth 5 square 300")) {
    home.error = "sox could not make the files to hand over";
    return home;
  }
  std::ofstream(outside / "notes.txt") << "not music\n";
  const char broken[] = "fLaC\0\0\0\x22 cut short";
  std::ofstream(outside / "Broken.flac", std::ios::binary).write(broken, sizeof broken - 1);
  home.handOvers = {handed[0], outside / "Folder", outside / "notes.txt", outside / "Broken.flac",
                    outside / "Gone Missing.flac"};
  return home;
}

}  // namespace monkey
