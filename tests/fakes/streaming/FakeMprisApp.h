// A music app on the session bus as a test's peer, written from the MPRIS D-Bus interface
// (org.mpris.MediaPlayer2 and .Player, version 2.2) with its own sdbus-c++ code, apart from the
// client under test. It plays "contexts" (a URI naming an ordered list of tracks) that the test
// gives it; time moves only when the test says so (setPosition, endTrack), and an opened context
// loads when the test says so if it holds opens. Every method call it
// receives is logged. quit() releases the bus name, as an app that exits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

class FakeMprisApp {
 public:
  struct Track {
    std::string id;  // the service's track id
    std::string title;
    int64_t durationMs = 0;
    std::string artist;
    std::string album;
  };

  // Nullptr (with the reason on stderr) when the name cannot be owned on the session bus.
  static std::unique_ptr<FakeMprisApp> start(const std::string& busName);
  ~FakeMprisApp();

  void addContext(const std::string& uri, std::vector<Track> tracks);
  // A track the app cannot play: opening and skipping pass over it, as the service's app does.
  void markUnplayable(const std::string& id);
  // While held, OpenUri is answered at once but carried out only at releaseOpen(), as an app that
  // loads the context after answering; commands meanwhile act on what was loaded before.
  void holdOpens(bool hold);
  void releaseOpen();
  // The app's own playback moving on: a new position (no signal, as MPRIS has none for it), the
  // track ending (the next one by loop and shuffle, or a stop after the last).
  void setPosition(int64_t positionMs);
  void endTrack();
  // The app exits: the objects go and the name is released.
  void quit();

  // "OpenUri spotify:album:a", "Next", "Pause", "SetPosition <trackid> <us>", "Set Shuffle true",
  // "Set LoopStatus Track" ...
  std::vector<std::string> calls() const;
  void clearCalls();
  bool waitForCall(const std::string& call, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  std::string playbackStatus() const;
  std::string currentTrackId() const;
  int64_t positionMs() const;
  bool shuffle() const;
  std::string loopStatus() const;

  // The trackid object path (the id's characters that a path cannot hold written as '_') and the
  // address the app gives a track.
  static std::string trackObjectPath(const std::string& id);
  static std::string trackAddress(const std::string& id);

 private:
  FakeMprisApp();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fakes
