// The named scenarios the screenshot tool renders: each builds screens, dialogs or controls
// into a window of the phone's size, with sample texts in the chosen language.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class MusicPlayManager;
class QWidget;
namespace shell {
class ListContainerViewController;
}

namespace shots {

struct Stage {
  QWidget* window;   // 375 × 667, shown offscreen; the scenario fills it
  bool japanese;
  // A window of its own the scenario captures instead (the program's main window, made by the
  // program's own code); it goes with `window`.
  QWidget* captured = nullptr;
  // Picks the sample text of the stage's language.
  QString text(const char* english, const char* japanese) const;
};

struct Scenario {
  const char* name;
  const char* description;
  std::function<void(Stage&)> build;
};

const std::vector<Scenario>& scenarios();

// The wide layout for the scenario; the next one starts in the phone's again.
void wideLayout(Stage& stage);

// Shows `list` at the root of a navigation controller filling the stage's window, as the program
// presents a list screen, and lets it settle.
void presentInNavigation(Stage& stage, shell::ListContainerViewController* list);

// The frame's scenarios (FrameScenarios.cpp).
void addFrameScenarios(std::vector<Scenario>& list);
// The artist list and the category lists (CategoryScenarios.cpp).
void addCategoryScenarios(std::vector<Scenario>& list);
// The base list screen's scenarios (ListScenarios.cpp).
void addListScenarios(std::vector<Scenario>& list);
// The now-playing screen's scenarios (NowPlayingScenarios.cpp).
void addNowPlayingScenarios(std::vector<Scenario>& list);
// Now playing over the desktop app's streaming queue (NowPlayingSpotifyScenarios.cpp; none without the
// fake app's library).
void addNowPlayingSpotifyScenarios(std::vector<Scenario>& list);
// The home screen's and the start-up dialogs' scenarios (HomeScenarios.cpp).
void addHomeScenarios(std::vector<Scenario>& list);
// The sample album playing through a USB DAC, its first song's cover cached; with `dsdAsPCM`,
// as a DSD64 file the engine converts to PCM (NowPlayingScenarios.cpp).
MusicPlayManager& samplePlaying(Stage& stage, bool dsdAsPCM = false);
// A moment of music for a spectrum visualiser, falling off towards the highs.
std::vector<float> sampleSpectrum();
// The library tab's scenarios (LibraryScenarios.cpp).
void addLibraryScenarios(std::vector<Scenario>& list);
// The folder browser, favourites and recently added screens (BrowseScenarios.cpp).
void addBrowseScenarios(std::vector<Scenario>& list);
// The program's own window, built as the program builds it, in the phone and the wide layout
// (LibraryScenarios.cpp).
void addWindowScenarios(std::vector<Scenario>& list);
// The program's own messages over the window (AppScenarios.cpp).
void addAppScenarios(std::vector<Scenario>& list);
// The equaliser, surround and output-rate screens (SettingsScenarios.cpp).
void addSettingsScenarios(std::vector<Scenario>& list);
// The playback and library settings and the DAC-connect dialogs (SettingsPageScenarios.cpp).
void addSettingsPageScenarios(std::vector<Scenario>& list);

// The media-server screens and the network device dialogs (NetworkScenarios.cpp).
void addNetworkScenarios(std::vector<Scenario>& list);
// The playlist list, the chooser and the song list in each mode (PlaylistScenarios.cpp).
void addPlaylistScenarios(std::vector<Scenario>& list);
// The settings list and its network, general, share text and about pages
// (SettingsListScenarios.cpp).
void addSettingsListScenarios(std::vector<Scenario>& list);
// The storage status and storage settings screens (StorageScenarios.cpp).
void addStorageScenarios(std::vector<Scenario>& list);
// The storage screens with the volume and the Wi-Fi storage present (StorageAccessoryScenarios.cpp).
void addStorageAccessoryScenarios(std::vector<Scenario>& list);

// The alarm management, edit and alarm screens (AlarmScenarios.cpp).
void addAlarmScenarios(std::vector<Scenario>& list);
// The quick-function list, settings, choice, quick play and home tiles (QuickScenarios.cpp).
void addQuickScenarios(std::vector<Scenario>& list);
// The demo songs' screen and its dialogs (StoreScenarios.cpp).
void addStoreScenarios(std::vector<Scenario>& list);
// The streaming services, sign-out, category, song and grid screens against the fake services
// (StreamingScenarios.cpp).
void addStreamingScenarios(std::vector<Scenario>& list);
// The streaming search, result, artist, album and playlist screens (StreamingSearchScenarios.cpp).
void addStreamingSearchScenarios(std::vector<Scenario>& list);
// The streaming screens reached by clicks in the program's window (StreamingReachScenarios.cpp).
void addStreamingReachScenarios(std::vector<Scenario>& list);
// The earphone screens with a model attached (EarphoneScenarios.cpp).
void addEarphoneScenarios(std::vector<Scenario>& list);
// The external device settings and the firmware dialogs (ExternalDeviceScenarios.cpp).
void addExternalDeviceScenarios(std::vector<Scenario>& list);
// Screens only Settings leads to, reached by clicks in the program's window (SettingsReachScenarios.cpp).
void addSettingsReachScenarios(std::vector<Scenario>& list);
// Quick functions made, the hand-over notice and music without a sound card, reached by clicks in
// the program's window (QuickReachScenarios.cpp).
void addQuickReachScenarios(std::vector<Scenario>& list);
// The maker's links left out while unset, reached by clicks in the program's window
// (LinkReachScenarios.cpp).
void addLinkReachScenarios(std::vector<Scenario>& list);
// Made quick functions' places in words, reached from the home card (QuickPlaceReachScenarios.cpp).
void addQuickPlaceReachScenarios(std::vector<Scenario>& list);
// A playlist holding a Music-folder song and its chooser on that source, reached from the home
// card (MusicFolderPlaylistReachScenarios.cpp).
void addMusicFolderPlaylistReachScenarios(std::vector<Scenario>& list);
// The store screens reached by clicks in the program's window against the fake stores
// (StoreReachScenarios.cpp).
void addStoreReachScenarios(std::vector<Scenario>& list);
// The imported files' query answered by the sample albums (LibraryScenarios.cpp).
void useSampleLibrary(Stage& stage);

}  // namespace shots
