// The library tab: the category list, the album list and an album, portrait and wide, over a
// sample library of imported files held in memory.
#include <QTemporaryDir>
#include <deque>
#include <string>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "Scenarios.h"
#include "app/MainWindow.h"
#include "shell/frame/TopTabViewController.h"
#include "library/db/MediaQuerySection.h"
#include "library/db/QueryItem.h"
#include "library/db/SongItemData.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentItem.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/ScreenRegistry.h"
#include "screens/library/LibraryScreens.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/FormFactor.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/frame/PlayerPanelDock.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/equalizer/EqualizerEditorScreens.h"
#include "settings/ui/equalizer/EqualizerTabViewController.h"
#include "storage/ui/StorageScreens.h"
#include "ui/kit/Settle.h"
#include <QApplication>
#include <QContextMenuEvent>
#include "ui/table/TableView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/PresentationHost.h"

namespace shots {

namespace {

// Shows the library tab, its album list and a single album, over five made-up albums that
// SampleLibraryQuery serves. libraryIn builds the tab's stack directly in the stage's window and
// push() lays lists onto it, while programWindowIn opens the program's own MainWindow, whose
// library stack libraryTabOf returns. Both register the query for device type 1. An album's songs
// are found by album ID, which is the album's position in the table plus one. Where a song plays,
// the player is installed and the panel registered before the lists or the window are built.
struct SampleAlbum {
  // English at index 0 and Japanese at index 1, picked by the query's language flag; the same
  // holds for the artist and the section.
  const char* title[2];
  const char* artist[2];
  const char* section[2];
  // English title first, Japanese second. The English one also makes up the file's path.
  std::vector<std::pair<const char*, const char*>> songs;
  int rate;
  int bits;
  int format;
};

// Built on the first call and kept for the process, so the reference stays valid. The order
// matters twice: the position gives the album ID, so Blue Harbour in second place is 2, and albums
// of one section must be neighbours in both languages, as the two under B are.
const std::vector<SampleAlbum>& sampleAlbums() {
  static const std::vector<SampleAlbum> albums{
      {{"Aurora Lines", "\u3042\u304a\u305e\u3089\u306e\u7dda"}, {"Cara Moss", "\u5929\u91ce\u3057\u305a\u304f"}, {"A", "\u3042"},
       {{"Northward", "\u5317\u3078"}, {"Polar Night", "\u6975\u591c"}}, 48000, 24, 5},
      {{"Blue Harbour", "\u304b\u3082\u3081\u306e\u6e2f"}, {"Anna Lind", "\u6c50\u898b\u30cf\u30eb\u30ab"}, {"B", "\u304b"},
       {{"First Light", "\u591c\u660e\u3051"}, {"Low Tide", "\u5f15\u304d\u6f6e"}, {"Night Ferry", "\u591c\u306e\u30d5\u30a7\u30ea\u30fc"},
        {"Harbour Lights (Extended Version)", "\u6e2f\u306e\u706f\u308a\uff08\u30a8\u30af\u30b9\u30c6\u30f3\u30c7\u30c3\u30c9\u30fb\u30d0\u30fc\u30b8\u30e7\u30f3\uff09"},
        {"Gulls", "\u304b\u3082\u3081"}},
       96000, 24, 5},
      {{"Basalt Nocturnes", "\u9727\u306e\u30ce\u30af\u30bf\u30fc\u30f3"}, {"Bellmoor Trio", "\u4e5d\u6761\u30a2\u30f3\u30b5\u30f3\u30d6\u30eb"}, {"B", "\u304b"},
       {{"Nocturne I", "\u30ce\u30af\u30bf\u30fc\u30f3 I"}, {"Nocturne II", "\u30ce\u30af\u30bf\u30fc\u30f3 II"}}, 192000, 24, 5},
      {{"Cold Fields", "\u6c50\u98a8\u306e\u91ce\u539f"}, {"Bram Oster", "\u4f50\u5009\u307f\u306a\u3068"}, {"C", "\u3055"},
       {{"Thaw", "\u96ea\u89e3\u3051"}, {"Frost", "\u971c"}, {"Snowline", "\u96ea\u7dda"}}, 44100, 16, 5},
      {{"Dunmore Sessions", "\u6708\u898b\u5742\u30bb\u30c3\u30b7\u30e7\u30f3\u30ba"}, {"Dunmore", "\u6708\u898b\u5742\u30ab\u30eb\u30c6\u30c3\u30c8"}, {"D", "\u305f"},
       {{"Take One", "\u30c6\u30a4\u30af\u30fb\u30ef\u30f3"}}, 5644800, 1, 6},
  };
  return albums;
}

// The sample library as the imported files' query: albums in sections, an album's songs.
class SampleLibraryQuery final : public BaseMediaQuery {
 public:
  explicit SampleLibraryQuery(bool japanese) : japanese_(japanese) {}

  // Ignores the filter and lists the whole table, grouping neighbours with the same section title
  // as it goes.
  bool loadAlbumsWithFilter(const BaseMediaQueryFilter&) override {
    items_.clear();
    sections_.clear();
    const auto& albums = sampleAlbums();
    for (size_t a = 0; a < albums.size(); ++a) {
      const std::string section = albums[a].section[japanese_];
      // A new title opens an empty section at the current item count, and the statement after it
      // adds the album. Aurora Lines gives A the range {0, 1}; Blue Harbour opens B at 1, and
      // Basalt Nocturnes, finding B still last, extends it to {1, 2}. The album itself must be
      // appended after this, or the location would be one too high.
      if (sections_.empty() || sections_.back().title() != section)
        sections_.emplace_back(section, MediaQueryRange{items_.size(), 0});
      sections_.back() = MediaQuerySection(section, {sections_.back().range().location, sections_.back().range().length + 1});
      auto album = std::make_shared<BaseMediaItem>();
      // IDs start at 1, because loadSongsWithFilter takes 0 as no album.
      album->setAlbumID(int64_t(a + 1));
      album->setAlbumTitle(albums[a].title[japanese_]);
      album->setAlbumArtist(albums[a].artist[japanese_]);
      album->setSubItemCount(albums[a].songs.size());
      // A length that differs from album to album: Blue Harbour, with 5 songs at position 1, gets
      // 245 * 5 + 17 = 1242. It is not the sum of the song lengths set in loadSongsWithFilter.
      album->setTotalPlaybackDuration(double(245 * albums[a].songs.size() + 17 * a));
      items_.push_back(album);
    }
    return true;
  }
  // Loads the songs of the one album that the filter names by its ID. The sections are emptied and
  // not refilled, so a song list reports a section count of 0.
  bool loadSongsWithFilter(const BaseMediaQueryFilter& filter) override {
    items_.clear();
    sections_.clear();
    auto id = filter.queryItemOfQueryType(QueryItemTypeAlbumID);
    // A filter without an album ID, or with a value that is no integer, ends up as 0 and so gives
    // no songs.
    const int64_t albumID = id ? id->value().toInt(0) : 0;
    const auto& albums = sampleAlbums();
    // With five albums the valid IDs are 1 to 5. Others give an empty list and still count as a
    // successful load. The lower bound is tested first, so a negative ID is never cast to an
    // unsigned size.
    if (albumID < 1 || size_t(albumID) > albums.size()) return true;
    const SampleAlbum& album = albums[size_t(albumID - 1)];
    for (size_t s = 0; s < album.songs.size(); ++s) {
      auto row = std::make_shared<SongItemData>();
      // Made from the English title in both languages, so a song keeps its path when the language
      // changes.
      row->path = std::string("Samples/") + album.songs[s].first + ".flac";
      row->title = japanese_ ? album.songs[s].second : album.songs[s].first;
      row->artist = album.artist[japanese_];
      row->albumTitle = album.title[japanese_];
      row->track_no = int64_t(s + 1);
      // Each song is 37 longer than the one before: 200, 237, 274 and so on.
      row->duration = 200 + int64_t(37 * s);
      row->samplingrate = album.rate;
      row->bit = album.bits;
      row->format_type = album.format;
      items_.push_back(std::make_shared<DocumentItem>(row));
    }
    return true;
  }
  uint64_t mediaItemCount() const override { return items_.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) override {
    return index < items_.size() ? items_[index] : nullptr;
  }
  uint64_t mediaQuerySectionCount() const override { return sections_.size(); }
  // Returns a copy, which a later load does not touch; past the end it returns null.
  std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t index) const override {
    return index < sections_.size() ? std::make_shared<MediaQuerySection>(sections_[index]) : nullptr;
  }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return items_; }

 private:
  // Doubles as the index into the two-language arrays.
  bool japanese_;
  std::vector<std::shared_ptr<BaseMediaItem>> items_;
  std::vector<MediaQuerySection> sections_;
};

// The library tab's stack at `type` in a window of `width` × `height`, over the sample library.
shell::TabContentsNavigationController* libraryIn(Stage& stage, int width, int height) {
  // Static, as the screens built here go on using the folder after this function has returned.
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  screens::registerLibraryScreens();
  const bool japanese = stage.japanese;
  // The maker copies the language flag, since it is called later, when a list needs a query, and
  // must not hold on to the stage.
  shell::registerMediaQueryMaker(1, [japanese] { return std::make_unique<SampleLibraryQuery>(japanese); });
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  // The stored source matches the device type given to the root list below, and the query
  // registered above.
  defaults.setInteger(1, kLibrarySelectedDeviceTypeKey);
  stage.window->resize(width, height);
  auto* top = new shell::ListContainerViewController(ViewTypeLibraryView);
  top->setHeaderTitle(QString::fromStdString(ListViewDefine::titleOfTabType(TabTypeLibrary).value_or("")));
  top->setDeviceType(1);
  auto* stack = new shell::TabContentsNavigationController(top);
  // As the window holds its screens: beside the wide layout's player panel.
  auto* dock = new shell::PlayerPanelDock(stage.window);
  // The nesting is window, dock, host, stack: the host is a child of the dock, and only the dock
  // goes into the window's layout.
  auto* host = new ui::PresentationHost(dock);
  dock->setHost(host);
  host->setRoot(stack);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(dock);
  // The root list appears in full before a caller pushes something over it.
  top->beginAppearanceTransition(true, false);
  top->endAppearanceTransition();
  return stack;
}

// Creates a list container for device type 1, fills it in and pushes it without animation. The
// item is the album a song list belongs to, and null for a list that belongs to none.
shell::ListContainerViewController* push(shell::TabContentsNavigationController* stack, ViewType type,
                                         const QString& title, std::shared_ptr<BaseMediaQueryFilter> filter,
                                         std::shared_ptr<BaseMediaItem> item) {
  // The wide layout's lists open theirs in the container with the player panel.
  auto* container = shell::isPad() ? new shell::IPadListContainerViewController(type)
                                   : new shell::ListContainerViewController(type);
  container->setHeaderTitle(title);
  container->setFilter(std::move(filter));
  container->setDeviceType(1);
  container->setMediaItem(std::move(item));
  // Comes last, so the container has its filter, source and item before the stack shows it.
  stack->push(container, false);
  return container;
}

// The album list directly over the tab's root list, with an unrestricted filter.
void albumsIn(Stage& stage, int width, int height) {
  auto* stack = libraryIn(stage, width, height);
  push(stack, ViewTypeAlbumList, QString::fromStdString(ListViewDefine::titleOfFeatureType(FeatureTypeAlbum).value_or("")),
       BaseMediaQueryFilter::filter(), nullptr);
}

// Declared ahead of its definition because albumWidePlayingIn, which comes first, calls it.
void albumIn(Stage& stage, int width, int height);

// The wide layout while a song plays: an album beside the player panel, its spectrum lit.
void albumWidePlayingIn(Stage& stage, bool dsdAsPCM = false) {
  // The wide layout is chosen before anything is built, since push() asks isPad() which container
  // to create.
  wideLayout(stage);
  MusicPlayManager& manager = samplePlaying(stage);
  // The player and the panel are made known before albumIn builds the dock and the lists.
  shell::installListPlayManager(&manager);
  screens::registerPlayerPanel();
  albumIn(stage, 1180, 820);
  // Once more after the library's home was set: the songs and their cached cover then live
  // where the panel looks them up.
  samplePlaying(stage, dsdAsPCM);
  // The album's container appears as the tab shows it: the panel and the mini player read the
  // controller then.
  auto* stack = stage.window->findChild<shell::TabContentsNavigationController*>();
  // The top screen is the album's list only because albumIn pushes it last; in another layout the
  // cast gives null and the function stops below.
  auto* album = stack ? qobject_cast<shell::IPadListContainerViewController*>(stack->topScreen()) : nullptr;
  auto* dock = stage.window->findChild<shell::PlayerPanelDock*>();
  auto* panel = dock ? qobject_cast<PlayerPanelView*>(dock->playerPanel()) : nullptr;
  // Without a panel or a wide album container there is no spectrum to light, and the scene stays
  // as it was built.
  if (!panel || !album) return;
  album->beginAppearanceTransition(true, false);
  album->endAppearanceTransition();
  // Time stands still for the picture, so the bars stay where the report put them.
  QTimer::singleShot(0, panel, [panel, &manager] {
    // Runs from the event loop, after this function has returned. The panel is the timer's context
    // object, so the block is dropped if the panel is destroyed first.
    panel->visualizerView()->setClock([] { return 0.0; });
    panel->visualizerView()->fire();
    const std::vector<float> spectrum = sampleSpectrum();
    // The same spectrum is passed for both arguments, so neither side differs from the other.
    manager.audioPlayerDidUpdateAnalyzeData(spectrum, spectrum);
    // Fires again so that the report just delivered is taken up. With the clock held at 0.0, no
    // time passes between the two calls.
    panel->visualizerView()->fire();
  });
}

// Pushes the album list first and the album over it, so the stack has the depth that a user's path
// through the library would give it.
void albumIn(Stage& stage, int width, int height) {
  auto* stack = libraryIn(stage, width, height);
  push(stack, ViewTypeAlbumList, QString::fromStdString(ListViewDefine::titleOfFeatureType(FeatureTypeAlbum).value_or("")),
       BaseMediaQueryFilter::filter(), nullptr);
  // A query of its own, used only to fetch the album object; it reads the same table as the
  // registered one, so the ID it gives is valid there too.
  SampleLibraryQuery albums(stage.japanese);
  albums.loadAlbumsWithFilter({});
  // Index 1 is Blue Harbour, whose ID is 2. With five songs it is the longest album of the table.
  auto album = albums.mediaItemAtIndex(1);
  auto filter = BaseMediaQueryFilter::filter();
  // This ID is what loadSongsWithFilter reads back to find the album.
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, platform::Value(*album->albumID())));
  filter->setGroupingType(QueryItemTypeGroupingTrackOrder);
  push(stack, ViewTypeAlbumMusicList, QString::fromStdString(album->albumTitle().value_or("")), filter, album);
}

// The Music folder's song list when the library could not read `unreadable`: the words that
// say so in place of "No songs".
void unreadableMusicFolderIn(Stage& stage, const char* unreadable) {
  // Goes first because it stores source 1 as the selected one; the switch to source 0 below has to
  // come after it.
  auto* stack = libraryIn(stage, 375, 667);
  // An empty index of its own: the list finds no song.
  static QTemporaryDir folders;
  // One library for the process, shared by both scenarios that come here. The source made below
  // holds a plain pointer to its database, so it has to outlive the queries made from that source.
  static std::unique_ptr<MusicFolderLibrary> library;
  if (!library) {
    MusicFolderLibraryConfig config;
    config.musicFolder = (folders.path() + QStringLiteral("/Music")).toStdString();
    config.databaseFolder = (folders.path() + QStringLiteral("/index")).toStdString();
    library = std::make_unique<MusicFolderLibrary>(config);
  }
  auto source = std::make_shared<iTunesLibrarySource>();
  source->database = &library->database();
  // The path to be shown, not the temporary folder that the empty index uses. The unreadable path
  // is either this folder itself or one inside it.
  source->musicFolder = "/home/ann/Music";
  // Copies the text into the function, which is called later than this one returns.
  source->unreadableFolders = [folder = std::string(unreadable)] { return std::vector<std::string>{folder}; };
  // The maker shares ownership of the source, which therefore lives for as long as the maker is
  // registered.
  shell::registerMediaQueryMaker(0, [source] { return std::make_unique<iTunesMediaQuery>(source); });
  platform::UserDefaults::standard().setInteger(0, kLibrarySelectedDeviceTypeKey);
  auto* container = new shell::ListContainerViewController(ViewTypeMusicList);
  container->setHeaderTitle(QString::fromStdString(ListViewDefine::titleOfFeatureType(FeatureTypeMusicList).value_or("")));
  container->setFilter(BaseMediaQueryFilter::filter());
  // Device type 0 leads to the query registered just above; push() is not used here because it
  // sets type 1.
  container->setDeviceType(0);
  stack->push(container, false);
}

}  // namespace

void addLibraryScenarios(std::vector<Scenario>& list) {
  // The unreadable path is the same as the Music folder's own, so the whole folder counts as
  // unreadable.
  list.push_back({"library-music-folder-unreadable", "the Music folder's song list when the folder cannot be read",
                  [](Stage& s) { unreadableMusicFolderIn(s, "/home/ann/Music"); }});
  list.push_back({"library-music-folder-part-unreadable",
                  "the Music folder's song list when a folder in it cannot be read and no song could be listed",
                  [](Stage& s) { unreadableMusicFolderIn(s, "/home/ann/Music/Jazz"); }});
  list.push_back({"library-categories", "the library tab's categories of the imported files",
                  [](Stage& s) { libraryIn(s, 375, 667); }});
  list.push_back({"library-categories-wide", "the library tab's categories in a wide window",
                  [](Stage& s) { libraryIn(s, 1024, 700); }});
  list.push_back({"library-albums", "the album list with sections and index", [](Stage& s) { albumsIn(s, 375, 667); }});
  list.push_back({"library-albums-wide", "the album list in a wide window", [](Stage& s) { albumsIn(s, 1024, 700); }});
  list.push_back({"library-album", "an album: header and songs with their badges", [](Stage& s) { albumIn(s, 375, 667); }});
  list.push_back({"library-album-wide", "an album in a wide window", [](Stage& s) { albumIn(s, 1024, 700); }});
  list.push_back({"library-album-wide-playing", "the wide layout while a song plays: an album beside the player panel",
                  [](Stage& s) { albumWidePlayingIn(s); }});
  // Differs from the playing scene only in the flag that reaches the second samplePlaying call.
  list.push_back({"library-album-wide-dsd-as-pcm",
                  "the player panel beside an album while a DSD64 file plays converted to PCM: the PCM badge over the spectrum",
                  [](Stage& s) { albumWidePlayingIn(s, true); }});
}

namespace {

// The program's window as the program makes it, at `size`, over the sample library (and the
// sample album playing): the layout follows its shape as it does for a user.
MainWindow* programWindowIn(Stage& stage, QSize size) {
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  // Every screen, as the program registers them.
  screens::registerScreens();
  settingsui::registerSettingsScreens();
  storageui::registerStorageScreens();
  const bool japanese = stage.japanese;
  shell::registerMediaQueryMaker(1, [japanese] { return std::make_unique<SampleLibraryQuery>(japanese); });
  platform::UserDefaults::standard().setInteger(1, kLibrarySelectedDeviceTypeKey);
  // The song is prepared and the player installed before the window exists, so the window finds
  // both on its first appearance.
  MusicPlayManager& manager = samplePlaying(stage);
  shell::installListPlayManager(&manager);
  screens::registerPlayerPanel();
  // Owned by the stage's window, but a window of its own.
  auto* window = new MainWindow(false, stage.window);
  // A child widget is normally drawn inside its parent; this flag makes it a window of its own
  // while the parent still deletes it. It is set before show().
  window->setWindowFlag(Qt::Window);
  window->setGeometry(QRect(QPoint(0, 0), size));
  window->show();
  // Names the window to be pictured in place of the stage's own. The scenario with the song's menu
  // also gets the window back from here.
  stage.captured = window;
  // Takes the player out again when the window is destroyed, so that later scenarios do not find
  // it installed.
  QObject::connect(window, &QObject::destroyed, [] { shell::installListPlayManager(nullptr); });
  return window;
}

// Selects the library tab first and then returns its stack, so lists pushed onto the result are in
// view.
shell::TabContentsNavigationController* libraryTabOf(MainWindow* window) {
  window->tabs()->didSelectTabItem(TabTypeLibrary);
  return window->tabs()->viewControllerFromTabType(TabTypeLibrary);
}

void windowAlbumsIn(Stage& stage, QSize size) {
  auto* stack = libraryTabOf(programWindowIn(stage, size));
  push(stack, ViewTypeAlbumList, QString::fromStdString(ListViewDefine::titleOfFeatureType(FeatureTypeAlbum).value_or("")),
       BaseMediaQueryFilter::filter(), nullptr);
}

// The same two pushes and the same album as albumIn, but onto the program window's library stack.
// The song list ends up on top, where rightClickSecondSong looks for it.
void windowAlbumIn(Stage& stage, QSize size) {
  auto* stack = libraryTabOf(programWindowIn(stage, size));
  push(stack, ViewTypeAlbumList, QString::fromStdString(ListViewDefine::titleOfFeatureType(FeatureTypeAlbum).value_or("")),
       BaseMediaQueryFilter::filter(), nullptr);
  SampleLibraryQuery albums(stage.japanese);
  albums.loadAlbumsWithFilter({});
  auto album = albums.mediaItemAtIndex(1);
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, platform::Value(*album->albumID())));
  filter->setGroupingType(QueryItemTypeGroupingTrackOrder);
  push(stack, ViewTypeAlbumMusicList, QString::fromStdString(album->albumTitle().value_or("")), filter, album);
}

}  // namespace

// The songs list of the album the window shows, and a right-click on its second row.
void rightClickSecondSong(MainWindow* window) {
  // Lets the pushed lists settle first, because the search below goes by visibility and the click
  // needs the row's final place.
  ui::settle();
  shell::OvTableViewController* list = nullptr;
  // The album list lies under the song list in the same window, so both the view type and the
  // visibility are tested.
  for (auto* candidate : window->findChildren<shell::OvTableViewController*>())
    if (candidate->isVisible() && candidate->viewType() == ViewTypeAlbumMusicList) list = candidate;
  // Without a visible song list no event is sent and the picture has no menu.
  if (!list || !list->tableView()) return;
  ui::SectionListView* view = list->tableView()->view();
  // Section 1, row 1: rows count from 0, so this is the second one of that section.
  const QRect rect = view->visualRect(list->tableView()->model()->indexFor({1, 1}));
  // The event needs the point twice: in the viewport's coordinates to find the row, and in the
  // screen's coordinates to place the menu.
  QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), view->viewport()->mapToGlobal(rect.center()));
  // Sent and not posted: the handler has run by the time this returns, so the event may live on
  // the stack.
  QApplication::sendEvent(view->viewport(), &event);
}

// Adds nine scenarios for each of three window sizes, 27 in all, named after the screen and the
// layout.
void addWindowScenarios(std::vector<Scenario>& list) {
  struct Layout {
    const char* suffix;
    QSize size;
  };
  static const Layout layouts[] = {
      {"phone", QSize(400, 800)}, {"wide", QSize(1280, 800)}, {"desktop", QSize(1920, 1080)}};
  for (const Layout& l : layouts) {
    // A local copy that the scenarios capture by value, since they run long after this loop has
    // ended.
    const QSize size = l.size;
    auto name = [&l](const char* screen) {
      // A deque keeps the names where they are as it grows.
      static std::deque<std::string> names;
      // For example "window-album-menu-phone". The list receives only a pointer to the characters,
      // so the string has to stay alive in the static container.
      names.push_back(std::string("window-") + screen + "-" + l.suffix);
      return names.back().c_str();
    };
    list.push_back({name("home"), "the program's window at start: the home tab",
                    [size](Stage& s) { programWindowIn(s, size); }});
    list.push_back({name("library"), "the program's window: the library tab",
                    [size](Stage& s) { libraryTabOf(programWindowIn(s, size)); }});
    list.push_back({name("storage"), "the program's window: the storage tab",
                    [size](Stage& s) { programWindowIn(s, size)->tabs()->didSelectTabItem(TabTypeExternalStorage); }});
    list.push_back({name("albums"), "the program's window: the library tab's album list",
                    [size](Stage& s) { windowAlbumsIn(s, size); }});
    list.push_back({name("album"), "the program's window: an album while a song plays",
                    [size](Stage& s) { windowAlbumIn(s, size); }});
    list.push_back({name("album-menu"), "the program's window: a song's menu opened by a right-click on its row",
                    [size](Stage& s) {
                      // Must come first: it opens the window and stores it in the stage, from
                      // where the next line takes it.
                      windowAlbumIn(s, size);
                      rightClickSecondSong(static_cast<MainWindow*>(s.captured));
                    }});
    list.push_back({name("nowplaying"), "the program's window: the now-playing screen",
                    [size](Stage& s) { programWindowIn(s, size)->tabs()->showMusicView(); }});
    list.push_back({name("settings"), "the program's window: the settings",
                    [size](Stage& s) { programWindowIn(s, size)->tabs()->showSettingViewCompletion({}); }});
    list.push_back({name("equalizer"), "the program's window: the graphic equaliser at fifteen bands",
                    [size](Stage& s) {
                      MainWindow* window = programWindowIn(s, size);
                      // The screen is presented over the whole window through its host, and not
                      // pushed onto a tab's stack.
                      ui::Screen* screen = screens::createEqualizerScreen(settingsui::EqualizerTabTypeGraphic);
                      window->host()->present(screen, false);
                      // Both checks are needed: the cast fails for another kind of screen, and the
                      // graphic editor may be absent.
                      if (auto* eq = qobject_cast<settingsui::EqualizerTabViewController*>(screen))
                        if (eq->graphicEditor()) eq->graphicEditor()->band();
                    }});
  }
}

// Offers the sample albums to scenarios outside this unnamed namespace. It only registers the
// query for device type 1; the home folder and the stored source are left to the caller.
void useSampleLibrary(Stage& stage) {
  const bool japanese = stage.japanese;
  shell::registerMediaQueryMaker(1, [japanese] { return std::make_unique<SampleLibraryQuery>(japanese); });
}

}  // namespace shots
