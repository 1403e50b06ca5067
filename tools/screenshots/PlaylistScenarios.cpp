// The playlist list, the playlist chooser and the song list in each of its modes, over a
// sample library of imported files and playlists held in memory.
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "Scenarios.h"
#include "library/db/MediaQuerySection.h"
#include "library/db/QueryItem.h"
#include "library/db/SongItemData.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentItem.h"
#include "library/playlist/PlaylistEditManager.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/PlaylistActions.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"

namespace shots {

namespace {

// Feeds the library's list screens from fixed tables of songs and playlists, with no database
// behind them. SamplePlaylistQuery turns the tables into items and sections whenever a load is
// asked for, and its other methods answer from the result of the latest load. listIn registers a
// maker for that query, then builds a list container with the same device type number inside the
// stage's window. The scenarios differ in the view type, mode, filter and title they hand to
// listIn, and some prepare shared state before it or pick rows after it.
struct PlaylistSampleSong {
  const char* title[2];
  const char* artist[2];
  int rate, bits;
};

// The order is part of the data. Songs stand in the order of their English titles, which lets the
// loader open a section whenever the first letter changes, and the playlists refer to songs by
// position here. Adding or moving a song in the middle shifts those positions.
const std::vector<PlaylistSampleSong>& sampleSongs() {
  static const std::vector<PlaylistSampleSong> songs{
      {{"First Light", "\u591c\u660e\u3051"}, {"Anna Lind", "\u6c50\u898b\u30cf\u30eb\u30ab"}, 96000, 24},
      {{"Frost", "\u971c"}, {"Bram Oster", "\u4f50\u5009\u307f\u306a\u3068"}, 44100, 16},
      {{"Gulls", "\u304b\u3082\u3081"}, {"Anna Lind", "\u6c50\u898b\u30cf\u30eb\u30ab"}, 96000, 24},
      {{"Low Tide", "\u5f15\u304d\u6f6e"}, {"Anna Lind", "\u6c50\u898b\u30cf\u30eb\u30ab"}, 96000, 24},
      {{"Night Ferry", "\u591c\u306e\u30d5\u30a7\u30ea\u30fc"}, {"Anna Lind", "\u6c50\u898b\u30cf\u30eb\u30ab"}, 96000, 24},
      {{"Northward", "\u5317\u3078"}, {"Cara Moss", "\u5929\u91ce\u3057\u305a\u304f"}, 48000, 24},
      {{"Snowline", "\u96ea\u7dda"}, {"Bram Oster", "\u4f50\u5009\u307f\u306a\u3068"}, 44100, 16},
      {{"Thaw", "\u96ea\u89e3\u3051"}, {"Bram Oster", "\u4f50\u5009\u307f\u306a\u3068"}, 44100, 16},
  };
  return songs;
}

struct SamplePlaylist {
  const char* name[2];
  // Positions in sampleSongs, in playlist order: {5, 7, 0, 3} is Northward, Thaw, First Light, Low
  // Tide. Each must be below the number of songs, as the loader indexes without a check.
  std::vector<size_t> songs;
};

// A playlist's ID is its position here plus one, so reordering the entries changes which playlist
// the ID 1 stands for.
const std::vector<SamplePlaylist>& samplePlaylists() {
  static const std::vector<SamplePlaylist> playlists{
      {{"Evening Drive", "\u5915\u66ae\u308c\u30c9\u30e9\u30a4\u30d6"}, {5, 7, 0, 3}},
      {{"Harbour Mornings", "\u6e2f\u306e\u671d"}, {0, 2, 4}},
      {{"Winter", "\u51ac"}, {1, 6, 7}},
  };
  return playlists;
}

// All songs in title sections, a playlist's members in order, and the playlists.
class SamplePlaylistQuery final : public BaseMediaQuery {
 public:
  explicit SamplePlaylistQuery(bool japanese) : japanese_(japanese) {}

  bool loadSongsWithFilter(const BaseMediaQueryFilter& filter) override {
    items_.clear();
    sections_.clear();
    auto playlist = filter.queryItemOfQueryType(QueryItemTypePlaylistID);
    // With no playlist in the filter the ID is 0, which no playlist has, and the whole library is
    // loaded.
    const int64_t id = playlist ? playlist->value().toInt(0) : 0;
    std::vector<size_t> order;
    if (id >= 1 && size_t(id) <= samplePlaylists().size()) {
      order = samplePlaylists()[size_t(id - 1)].songs;
    } else {
      for (size_t i = 0; i < sampleSongs().size(); ++i) order.push_back(i);
    }
    for (size_t index : order) {
      const PlaylistSampleSong& song = sampleSongs()[index];
      // Title sections for the whole list; a playlist is one section.
      const std::string section = id ? std::string() : std::string(song.title[0]).substr(0, 1);
      // Only the last section is compared, so equal letters must be adjacent. The letter comes
      // from the English title in both languages. A new section starts at the current item count
      // with length 0, as its first song has not been added yet.
      if (sections_.empty() || sections_.back().title() != section)
        sections_.emplace_back(section, MediaQueryRange{items_.size(), 0});
      // The last section is replaced by one that is a song longer. For the whole list this gives F
      // at 0 with 2 songs, G at 2 with 1, L at 3 with 1, N at 4 with 2, S at 6 with 1 and T at 7
      // with 1.
      sections_.back() = MediaQuerySection(section, {sections_.back().range().location, sections_.back().range().length + 1});
      auto row = std::make_shared<SongItemData>();
      row->path = std::string("Samples/") + song.title[0] + ".flac";
      // The flag serves as the index: false picks the English text at 0, true the Japanese at 1.
      row->title = song.title[japanese_];
      row->artist = song.artist[japanese_];
      row->albumTitle = japanese_ ? "\u30b5\u30f3\u30d7\u30eb" : "Samples";
      // Derived from the song's place in the table, not from its row, so a song keeps its length
      // in every list: Thaw, at 7, lasts 180 + 161 = 341 seconds.
      row->duration = 180 + int64_t(23 * index);
      row->samplingrate = song.rate;
      row->bit = song.bits;
      row->format_type = 5;
      items_.push_back(std::make_shared<DocumentItem>(row));
    }
    return true;
  }
  // Shares items_ and sections_ with the song loader, so each load replaces what the other left.
  // The filter is not consulted: the list is the same for any filter.
  bool loadPlaylistsWithFilter(const BaseMediaQueryFilter&) override {
    items_.clear();
    sections_.clear();
    const auto& playlists = samplePlaylists();
    sections_.emplace_back(std::string(), MediaQueryRange{0, playlists.size()});
    for (size_t p = 0; p < playlists.size(); ++p) {
      auto item = std::make_shared<BaseMediaItem>();
      // Counting from one keeps 0 free for "no playlist" and matches the id - 1 lookup in
      // loadSongsWithFilter.
      item->setPlaylistID(int64_t(p + 1));
      item->setPlaylistTitle(playlists[p].name[japanese_]);
      item->setSubItemCount(playlists[p].songs.size());
      // A flat 211 seconds per song, so four songs show 844; it is not the sum of the songs' own
      // durations.
      item->setTotalPlaybackDuration(double(211 * playlists[p].songs.size()));
      items_.push_back(item);
    }
    return true;
  }
  uint64_t mediaItemCount() const override { return items_.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) override {
    return index < items_.size() ? items_[index] : nullptr;
  }
  uint64_t mediaQuerySectionCount() const override { return sections_.size(); }
  std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t index) const override {
    // Hands out a copy, so a section the caller holds stays unchanged when a later load clears the
    // vector.
    return index < sections_.size() ? std::make_shared<MediaQuerySection>(sections_[index]) : nullptr;
  }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return items_; }
  // The item ends at index `to` as counted after its removal: moving 0 to 2 in A, B, C gives B, C,
  // A. Out-of-range indexes are ignored. Sections are left alone, which suits a playlist since it
  // is a single section, and the next load restores the table's order.
  void moveMediaItemAtIndex(uint64_t from, uint64_t to) override {
    if (from >= items_.size() || to >= items_.size()) return;
    auto item = items_[from];
    items_.erase(items_.begin() + int64_t(from));
    items_.insert(items_.begin() + int64_t(to), item);
  }

 private:
  bool japanese_;
  std::vector<std::shared_ptr<BaseMediaItem>> items_;
  std::vector<MediaQuerySection> sections_;
};

// A list container of `type` over the sample library, in a tab's stack filling the window.
void listIn(Stage& stage, ViewType type, int64_t vcMode, std::shared_ptr<BaseMediaQueryFilter> filter,
            const QString& title, bool shuffleRow) {
  // Static, so the directory outlasts this call and is shared by the scenarios; the program's home
  // keeps pointing at it while the screens are in use.
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  screens::registerLibraryScreens();
  const bool japanese = stage.japanese;
  // The language is captured by value because the maker can be called after listIn has returned.
  // Registering again on each call makes the queries follow the current stage.
  shell::registerMediaQueryMaker(1, [japanese] { return std::make_unique<SamplePlaylistQuery>(japanese); });
  auto* container = new shell::ListContainerViewController(type);
  container->setHeaderTitle(title);
  // The filter, device type and mode are set before the container goes into the stack and before
  // its appearance is announced below, so it appears already knowing what to load.
  container->setFilter(std::move(filter));
  container->setDeviceType(1);
  container->setVcMode(vcMode);
  container->setShowSuffleCell(shuffleRow);
  auto* stack = new shell::TabContentsNavigationController(container);
  auto* host = new ui::PresentationHost(stage.window);
  host->setRoot(stack);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host);
  // The appearance calls are made by hand, and last, once the container sits in the window's
  // layout.
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
}

// ID 1 is the first entry of samplePlaylists, Evening Drive, which is why the scenarios using this
// filter pass that title.
std::shared_ptr<BaseMediaQueryFilter> playlistOne() { return screens::playlists::playlistFilter(1); }

}  // namespace

void addPlaylistScenarios(std::vector<Scenario>& list) {
  list.push_back({"playlist-list", "the imported files' playlists under the create row", [](Stage& s) {
                    listIn(s, ViewTypePlaylist, VCModeNormal, BaseMediaQueryFilter::filter(),
                           s.text("Playlists", "\u30d7\u30ec\u30a4\u30ea\u30b9\u30c8"), false);
                  }});
  list.push_back({"playlist-chooser", "the playlists one song is added to, one of them ticked", [](Stage& s) {
                    // An addition open on a song, one playlist picked.
                    auto& editor = screens::playlists::playlistEditor();
                    // The editor is reached by reference and outlives this call, so the addition
                    // is opened and the choice made before the list is built, for the list to find
                    // them.
                    editor.startAddingSongWithPath("file:///nowhere/Samples/Thaw.flac", 200, 1);
                    editor.selectPlaylist(2);
                    listIn(s, ViewTypeAddPlaylist, VCModeNormal, BaseMediaQueryFilter::filter(),
                           s.text("Playlists", "\u30d7\u30ec\u30a4\u30ea\u30b9\u30c8"), false);
                  }});
  list.push_back({"song-list", "every song in title sections with the index", [](Stage& s) {
                    listIn(s, ViewTypeMusicList, VCModeNormal, BaseMediaQueryFilter::filter(),
                           s.text("Songs", "\u66f2"), true);
                  }});
  list.push_back({"song-list-playlist", "a playlist's songs with the repeat/shuffle row and its edit button",
                  [](Stage& s) {
                    listIn(s, ViewTypePlaylistMusicList, VCModeNormal, playlistOne(),
                           s.text("Evening Drive", "\u5915\u66ae\u308c\u30c9\u30e9\u30a4\u30d6"), true);
                  }});
  // The rows come in the playlist's own order, Northward first, and not by title.
  list.push_back({"song-list-sort", "a playlist's sort list", [](Stage& s) {
                    listIn(s, ViewTypePlaylistSortSong, VCModeNormal, playlistOne(),
                           s.text("Evening Drive", "\u5915\u66ae\u308c\u30c9\u30e9\u30a4\u30d6"), false);
                  }});
  list.push_back({"song-list-delete-songs", "a playlist's delete-songs list with its check boxes", [](Stage& s) {
                    listIn(s, ViewTypePlaylistDeleteSong, VCModeNormal, playlistOne(),
                           s.text("Evening Drive", "\u5915\u66ae\u308c\u30c9\u30e9\u30a4\u30d6"), false);
                  }});
  // The view type is the one used for the plain song list; the mode is what turns it into a
  // chooser, and the shuffle row is left out.
  list.push_back({"song-list-choosing", "every song while songs are chosen for a playlist", [](Stage& s) {
                    listIn(s, ViewTypeMusicList, VCModeAddSong, BaseMediaQueryFilter::filter(),
                           s.text("Songs", "\u66f2"), false);
                  }});
  list.push_back({"song-list-quick-location", "every song while a quick function's place is recorded, two picked",
                  [](Stage& s) {
                    static shell::InMemoryQuickFunctionStore store;
                    // The store is static because its address is installed, while the function is
                    // new each time so that picks from an earlier run do not carry over.
                    store.editing = std::make_shared<shell::InMemoryQuickFunction>();
                    shell::QuickFunctionStore::install(&store);
                    listIn(s, ViewTypeMusicList, VCModeQuickLocation, BaseMediaQueryFilter::filter(),
                           s.text("Songs", "\u66f2"), false);
                    // Lets the list finish building before it is searched for and its rows are
                    // picked.
                    ui::settle();
                    auto* songs = s.window->findChild<screens::OvMusicListViewController*>();
                    if (!songs) return;
                    // Picks are counted from this section. With F, G and L as the first three song
                    // sections, an offset of 0 and 2 reaches First Light and Low Tide.
                    const int first = songs->optionSection().offset();
                    songs->didSelectRow({first, 0});
                    songs->didSelectRow({first + 2, 0});
                  }});
  list.push_back({"song-list-edit-files", "the imported files' edit list with its check boxes", [](Stage& s) {
                    listIn(s, ViewTypeEditHDMusicList, VCModeNormal, BaseMediaQueryFilter::filter(),
                           s.text("Songs", "\u66f2"), false);
                  }});
}

}  // namespace shots
