// A playlist of the imported files holding a song of the Music folder, in the program's own
// window at the desktop's default size and at full HD, reached from the home tab's hi-res card:
// the playlist's song list (the folder's song among the imported ones), and the song chooser its
// menu's add-songs entry opens, on the Music Folder source with another of the folder's songs
// ticked (the one already in the playlist ticked and greyed).
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "ReachSteps.h"
#include "Scenarios.h"
#include "app/MainWindow.h"
#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/db/SamplingrateItemData.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/iTunesItem.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/playlist/PlaylistEditManager.h"
#include "platform/RunLoop.h"
#include "platform/Url.h"
#include "platform/UserDefaults.h"
#include "screens/ScreenRegistry.h"
#include "screens/dialogs/EditPlaylistDialogView.h"
#include "screens/home/HomeCards.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/PlaylistActions.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/library/SongListRules.h"
#include "shell/container/DeviceTabView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/RepeatShuffleCell.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Settle.h"

namespace shots {
namespace musicfolderplaylist {
namespace {

namespace fs = std::filesystem;

// Builds two small song databases and a playlist mixing songs from both, opens the program's
// window over them, and clicks its way to the screen to be pictured. The song tables fill the
// databases; the second table is also written out as header-only FLAC files. The databases and
// their managers sit in one static stage that is torn down and rebuilt at the start of each run,
// so dependents have to be released before what they refer to. Navigation reads the screen on top
// after each click and stops early when an expected screen is absent, leaving the window wherever
// it got to.
struct Song {
  const char* path;  // relative to its library's folder
  const char* title[2];
  const char* album[2];
  uint32_t rateHz;
  int bits;
};
const Song kImported[] = {
    {"/Harbour Lights/01 Morning Tide.flac", {"Morning Tide", "朝の潮"}, {"Harbour Lights", "港の灯り"}, 96000, 24},
    {"/Harbour Lights/02 Salt Road.flac", {"Salt Road", "塩の道"}, {"Harbour Lights", "港の灯り"}, 96000, 24},
};
const Song kMusic[] = {
    {"/Quiet Fields/01 Cedar Rain.flac", {"Cedar Rain", "杉の雨"}, {"Quiet Fields", "静かな野"}, 44100, 16},
    {"/Quiet Fields/02 Dune Light.flac", {"Dune Light", "砂丘の光"}, {"Quiet Fields", "静かな野"}, 44100, 16},
    {"/Quiet Fields/03 Fern Hollow.flac", {"Fern Hollow", "シダの窪地"}, {"Quiet Fields", "静かな野"}, 48000, 24},
};

// Writes one song as the importer's record would hold it, in one language: the flag indexes the
// title and album pairs, false taking the first (English) and true the second (Japanese). The
// genre, artist, album artist, album and composer tables are filled before the song's own row.
// Songs of one album repeat the same names here, so the group calls run again with values already
// given.
void addSong(DatabaseManager& db, const Song& song, bool japanese) {
  SongRecord record;
  record.relativePath = song.path;
  record.size = 1000;
  record.modDate = 1700000000;
  SongRecordMedia& m = record.media;
  m.visibleTitle = song.title[japanese];
  m.visibleAlbum = song.album[japanese];
  m.visibleAlbumArtist = m.visibleArtist = japanese ? "北門" : "Northgate";
  m.visibleGenre = "Folk";
  m.visibleComposer = "";
  // 214 seconds, the same length that writeStreamHeader encodes as a sample count and that the
  // playlist members are given; change all of them together or the lists will disagree about a
  // song's length.
  m.durationMilliSeconds = 214000;
  m.bitCount = song.bits;
  m.samplingRate = song.rateHz;
  m.audioFormat = 5;
  // The group is derived from both depth and rate, so it has to be worked out from the same song
  // fields as the two lines above rather than typed in.
  m.samplingrate_group = SamplingrateItemData::samplingrateGroupWithBit(song.bits, song.rateHz);
  GenreItemDataManager(db).addDataIfNotInDBFromDocumentData(m.visibleGenre);
  ArtistItemDataManager(db).addDataIfNotInDBFromDocumentData(m.visibleArtist);
  AlbumArtistItemDataManager(db).addDataIfNotInDBFromDocumentData(m.visibleAlbumArtist);
  AlbumItemDataManager(db).addDataInfotInDBFromDocumentData(record);
  ComposerItemDataManager(db).addDataIfNotInDBFromDocumentData(m.visibleComposer);
  SongItemDataManager(db).addDataFromDocumentData(record);
}

// A FLAC file of the song's stream header alone: enough for its format, rate, depth and length
// to show as the Music folder's songs show them.
void writeStreamHeader(const fs::path& file, const Song& song) {
  // The output stream creates a file but not its folders, so the album folder has to exist first.
  fs::create_directories(file.parent_path());
  // The length is stored as a count of samples per channel, so 214 seconds at 44100 Hz is 9437400.
  // The widening to 64 bits comes before the multiplication because the field is 36 bits wide and
  // the shift by 32 further down needs a wider type.
  const uint64_t samples = uint64_t(song.rateHz) * 214;
  uint8_t info[34] = {0x10, 0x00, 0x10, 0x00};  // blocks of 4096 frames; frame sizes unknown
  // The rate is a 20-bit big-endian field that ends in the middle of a byte. For 44100 (0xAC44)
  // the three pieces are 0x0A, 0xC4 and the low nibble 4, which goes to the top of byte 12.
  info[10] = uint8_t(song.rateHz >> 12);
  info[11] = uint8_t(song.rateHz >> 4);
  // Below the rate's last nibble come three bits of channels minus one, then the top bit of depth
  // minus one. At 44100 Hz and 16 bits this gives 0x42; at 48000 Hz and 24 bits, where 23 needs
  // the fifth bit, it gives 0x03.
  info[12] = uint8_t(((song.rateHz & 0x0f) << 4) | (1 << 1) | ((song.bits - 1) >> 4));  // two channels
  // The other four depth bits share this byte with the top four bits of the sample count: 0xF0 for
  // the 16-bit songs and 0x70 for the 24-bit one, as these counts fit in 32 bits.
  info[13] = uint8_t((((song.bits - 1) & 0x0f) << 4) | ((samples >> 32) & 0x0f));
  // The low 32 bits of the count, most significant byte first: 9437400 is written as 00 90 00 D8.
  for (int k = 0; k < 4; ++k) info[14 + k] = uint8_t(samples >> (24 - 8 * k));
  std::ofstream out(file, std::ios::binary);
  out.write("fLaC", 4);
  const char header[4] = {char(0x80), 0, 0, 34};  // the last metadata block: STREAMINFO
  out.write(header, 4);
  out.write(reinterpret_cast<const char*>(info), sizeof info);
}

// Owns what the window reads while it is open. Members are destroyed in reverse order, so the
// editor goes before the three managers it was built on, those before the databases, and the
// temporary folder last. The music source holds a plain pointer to the index database and does not
// keep it alive.
struct PlaylistStage {
  QTemporaryDir home;
  std::unique_ptr<DatabaseManager> library;
  std::unique_ptr<DatabaseManager> index;
  std::unique_ptr<PlaylistItemDataManager> playlists;
  std::unique_ptr<PlaylistMemberItemDataManager> members;
  std::unique_ptr<SongItemDataManager> songs;
  std::unique_ptr<PlaylistEditManager> editor;
  std::shared_ptr<iTunesLibrarySource> music;
};

// Both libraries made anew in the stage's language, a playlist of two imported songs with the
// Music folder's first song between them, and the program's window over them.
MainWindow* playlistWindow(Stage& stage, QSize size) {
  // Static, so the databases outlive the window and the queries made for it. A later scenario in
  // the same process therefore meets the previous one's objects and has to clear them first.
  static PlaylistStage shared;
  // The installed pointers refer to the editor and playlist manager of the previous run, so they
  // are withdrawn before those objects are freed. The resets below then go from dependents to
  // databases, and the databases are closed before their folders are deleted.
  screens::playlists::installPlaylistManagers(nullptr, nullptr);
  shared.editor.reset();
  shared.songs.reset();
  shared.members.reset();
  shared.playlists.reset();
  shared.library.reset();
  shared.index.reset();
  qputenv("ORVALO_HOME", shared.home.path().toUtf8());
  const fs::path root = shared.home.path().toStdString();
  const fs::path documents = root / "Documents";
  const fs::path indexFolder = root / "MusicLibrary";
  // Emptied so each run starts with new databases; otherwise the playlist and songs of the
  // previous run, perhaps in the other language, would still be there and the count of three songs
  // would not hold.
  fs::remove_all(documents);
  fs::remove_all(indexFolder);
  fs::create_directories(documents);
  fs::create_directories(indexFolder);
  shared.library = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
  shared.index = std::make_unique<DatabaseManager>(indexFolder, DatabaseManager::templatePath());
  // The imported songs exist as database rows alone, with no file behind them; the Music folder's
  // songs get both a row in the index and a file on disk.
  for (const Song& song : kImported) addSong(*shared.library, song, stage.japanese);
  for (const Song& song : kMusic) addSong(*shared.index, song, stage.japanese);
  shared.music = std::make_shared<iTunesLibrarySource>();
  shared.music->database = shared.index.get();
  shared.music->musicFolder = root / "Music";
  fs::remove_all(shared.music->musicFolder);
  // Joined as text because the song paths begin with a slash: the path operator would take such a
  // path as absolute and drop the folder in front of it.
  for (const Song& song : kMusic) writeStreamHeader(shared.music->musicFolder.string() + song.path, song);

  shared.playlists = std::make_unique<PlaylistItemDataManager>(*shared.library);
  shared.members = std::make_unique<PlaylistMemberItemDataManager>(*shared.library);
  shared.songs = std::make_unique<SongItemDataManager>(*shared.library);
  shared.editor = std::make_unique<PlaylistEditManager>(*shared.playlists, *shared.members, *shared.songs);
  PlaylistItemData playlist;
  playlist.name = stage.text("Evening Walk", "夕方の散歩").toStdString();
  playlist.strage_device = "USB DAC";
  const int64_t id = shared.playlists->addPlaylistData(playlist);
  // A Music folder member is recorded by its full file URL, while the imported members are
  // recorded by their path relative to the library. The device type passed beside each path tells
  // the two kinds apart.
  const std::string folderSong = platform::Url::fileUrl(shared.music->musicFolder.string() + kMusic[0].path).string();
  shared.members->addPlaylistMemberDataWithPath(kImported[0].path, DeviceTypeDocument, 214, id);
  shared.members->addPlaylistMemberDataWithPath(folderSong, DeviceTypeiTunes, 214, id);
  shared.members->addPlaylistMemberDataWithPath(kImported[1].path, DeviceTypeDocument, 214, id);
  screens::playlists::installPlaylistManagers(shared.editor.get(), shared.playlists.get());

  DatabaseManager* library = shared.library.get();
  std::shared_ptr<const iTunesLibrarySource> music = shared.music;
  // The playlist lives in the imported library but one of its songs does not, so the document
  // query is given the music source as well as the database. The database is captured as a plain
  // pointer and the source as a shared one, so queries are to be made while this run's database is
  // open.
  shell::registerMediaQueryMaker(1, [library, music] { return std::make_unique<DocumentMediaQuery>(*library, music); });
  shell::registerMediaQueryMaker(0, [music] { return std::make_unique<iTunesMediaQuery>(music); });
  platform::UserDefaults::standard().setInteger(0, kSelectedTabTypeKey);
  screens::registerScreens();
  MainWindow* window = reach::showProgramWindow(stage, size, samplePlaying(stage));
  // The window can close long before the static stage goes, so the installed managers are
  // withdrawn with it instead of staying set for scenarios that have no playlist.
  QObject::connect(window, &QObject::destroyed, [] { screens::playlists::installPlaylistManagers(nullptr, nullptr); });
  return window;
}

// The content screen on top of the stack shown: the chooser's when given, else the window's tab.
template <typename List>
List* topList(MainWindow* window, shell::TopTabViewController* tabs = nullptr) {
  // A click may leave a push or a layout pending, so the interface is settled before the top
  // screen is read. The result is null when there is no stack, when the top screen is not a list
  // container, or when its content is of another type; callers use that to stop.
  ui::settle();
  shell::TabContentsNavigationController* stack = (tabs ? tabs : window->tabs())->currentStack();
  auto* container = stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
  return container ? dynamic_cast<List*>(container->contentVC()) : nullptr;
}

// The main queue run, as the window runs it, until `condition` holds (a list's rows come in
// from its worker), ten seconds at most.
void waitUntil(const std::function<bool()>& condition) {
  // Settling inside the test lets work delivered by the queue reach the widgets before the
  // condition looks at them. Running out of time is not reported, so a caller that depends on the
  // result checks it again.
  platform::RunLoop::main().runUntil(
      [&] {
        ui::settle();
        return condition();
      },
      std::chrono::seconds(10));
  ui::settle();
}

// Finds the row by its feature value rather than a fixed position, so the step survives a
// reordered category list. A null list or a feature that is not offered clicks nothing, and the
// next topList call then finds the wrong type and returns null.
void clickCategory(screens::OvLibraryViewController* categories, int64_t feature) {
  if (!categories) return;
  const auto& rows = categories->oServiceFeaturesArray();
  const auto at = std::find(rows.begin(), rows.end(), feature);
  if (at != rows.end()) reach::clickRow(categories, {0, int(at - rows.begin())});
}

// Looks through the sections in order and returns the first row whose title matches exactly, so
// the title has to be in the stage's language. A null list, an empty one and one still loading all
// give no value, which lets waitUntil use it as its condition.
std::optional<ui::IndexPath> songRow(shell::OvTableViewController* list, const QString& title) {
  if (!list) return std::nullopt;
  for (int section = 0; section < list->numberOfSections(); ++section)
    for (int row = 0; row < list->numberOfRows(section); ++row) {
      const auto item = list->mediaItemAtIndexPath({section, row});
      if (item && item->title() == title.toStdString()) return ui::IndexPath{section, row};
    }
  return std::nullopt;
}

// Home, the hi-res card, Playlists, the playlist's row: its songs. With `chooser`, its Edit
// button, the menu's add-songs entry, the chooser's Music Folder button, Songs and the folder's
// second song too.
void reachPlaylist(Stage& stage, QSize size, bool chooser) {
  MainWindow* window = playlistWindow(stage, size);
  reach::click(window->tabs()->itemButton(TabTypeHome));
  auto* card = reach::shownWidget<screens::CommonTableViewCell>();
  if (!card) return;
  reach::click(card->hiResSongsLevel());
  clickCategory(topList<screens::OvLibraryViewController>(window), FeatureTypePlaylist);
  auto* playlists = topList<screens::OvPlaylistListViewController>(window);
  if (!playlists) return;
  for (int section = 0; section < playlists->numberOfSections(); ++section)
    for (int row = 0; row < playlists->numberOfRows(section); ++row) {
      // A cell's data is a variant, so rows that carry something other than playlist data are
      // passed over before the title is compared.
      const QVariant cell = playlists->cellData({section, row});
      if (cell.canConvert<screens::PlaylistCellData>() &&
          cell.value<screens::PlaylistCellData>().title == stage.text("Evening Walk", "夕方の散歩"))
        reach::clickRow(playlists, {section, row});
    }
  auto* songs = topList<screens::OvMusicListViewController>(window);
  if (!songs) return;
  // Three is the two imported songs plus the folder's one; a smaller count means the list is still
  // loading.
  waitUntil([&] { return songs->query() && songs->query()->mediaItemCount() == 3; });
  if (!chooser) return;
  auto* cell = songs->repeatShuffleCell();
  reach::click(cell ? cell->findChild<QPushButton*>(QStringLiteral("oEditBtn")) : nullptr);
  auto* menu = reach::shownWidget<EditPlaylistDialogView>();
  if (!menu) return;
  reach::click(menu->button(int64_t(screens::songlist::PlaylistMenuAction::AddSongs)));
  ui::settle();
  // The chooser, not the window's own tabs.
  shell::TopTabViewController* tabs = nullptr;
  // The chooser has tabs of the same class as the window's, so it is picked out by being visible
  // and in the add-song mode. The search covers all widgets because it may not be a child of the
  // main window.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* t = qobject_cast<shell::TopTabViewController*>(widget); t && t->isVisible() && t->vcMode() == VCModeAddSong)
      tabs = t;
  if (!tabs) return;
  for (auto* selector : tabs->findChildren<shell::DeviceTabView*>()) {
    QPushButton* button = selector->button(DeviceTypeiTunes);
    // More than one selector can sit under the chooser. The one to click is on screen and its
    // button has been laid out with a real size; a visible button with an empty rectangle offers
    // no place to click.
    if (selector->isVisible() && button && button->isVisible() && !button->rect().isEmpty()) {
      reach::click(button);
      break;
    }
  }
  clickCategory(topList<screens::OvLibraryViewController>(window, tabs), FeatureTypeMusicList);
  auto* folderSongs = topList<screens::OvMusicListViewController>(window, tabs);
  // The second song of the folder, since the first is already in the playlist and so shows ticked
  // and greyed.
  const QString title = stage.text(kMusic[1].title[0], kMusic[1].title[1]);
  waitUntil([&] { return songRow(folderSongs, title).has_value(); });
  // Looked up again after the wait, since the rows may have moved and the wait may have timed out;
  // with no row found, the picture shows the chooser without the extra tick.
  if (const auto second = songRow(folderSongs, title)) reach::clickRow(folderSongs, *second);
}

}  // namespace
}  // namespace musicfolderplaylist

void addMusicFolderPlaylistReachScenarios(std::vector<Scenario>& list) {
  struct Size {
    const char* suffix;
    QSize size;
  };
  static const Size sizes[] = {{"1066", QSize(1066, 667)}, {"1920", QSize(1920, 1080)}};
  // The scenarios are given plain character pointers into these strings. The container is static
  // so they stay valid after this function returns, and a deque because adding to its end does not
  // move the strings already there, as a growing vector would.
  static std::deque<std::string> names;
  for (const Size& s : sizes) {
    const QSize size = s.size;
    // Builds names such as music-folder-playlist-songs-1066; two sizes with two pictures each make
    // four scenarios.
    auto name = [&s](const char* what) {
      names.push_back(std::string("music-folder-playlist-") + what + "-" + s.suffix);
      return names.back().c_str();
    };
    list.push_back({name("songs"), "a playlist of imported files holding a Music-folder song, from the home card",
                    [size](Stage& st) { musicfolderplaylist::reachPlaylist(st, size, false); }});
    list.push_back({name("chooser"),
                    "the playlist's song chooser on the Music Folder source: its member ticked and greyed, another "
                    "song ticked",
                    [size](Stage& st) { musicfolderplaylist::reachPlaylist(st, size, true); }});
  }
}

}  // namespace shots
