// Scenarios of the base list screen: a 30-section song list with its index, the search overlay
// open with results, the mini player while a song plays. Sample songs are invented.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "Scenarios.h"
#include "library/db/AlbumItemData.h"
#include "library/db/QueryItem.h"
#include "library/db/SongItemData.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentItem.h"
#include "playback/control/FakePlayEngine.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/RunLoop.h"
#include "screens/cells/MediaCellData.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellRenderers.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/dialogs/EditPlaylistDialogView.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "screens/search/SearchResultView.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvAnotherViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace shots {
namespace {

// One word for each letter A to Z, in order, so kWords[s] starts with the title letter of section
// s in SampleQuery::make. The code there takes indexes modulo 26, so adding or dropping a word
// means changing those numbers too.
const char* const kWords[] = {"Amber", "Birch", "Cinder", "Dune", "Ember", "Fjord", "Glade", "Harbor", "Isle", "Juniper",
                              "Kestrel", "Lumen", "Meadow", "Nimbus", "Orchard", "Prairie", "Quill", "Ripple", "Sable",
                              "Thistle", "Umber", "Vale", "Willow", "Xylem", "Yarrow", "Zephyr"};

// Fills a song row as the library would hold it and wraps it in a DocumentItem. The path is made
// from the title, and nothing here creates such a file. The artist also serves as the album
// artist.
std::shared_ptr<BaseMediaItem> sampleSong(const std::string& title, const std::string& artist, const std::string& album,
                                          int64_t bit, int64_t rate, int64_t seconds, int64_t format) {
  auto row = std::make_shared<SongItemData>();
  row->path = title + ".flac";
  row->title = title;
  row->artist = artist;
  row->albumTitle = album;
  row->albumAritst = artist;
  row->bit = bit;
  row->samplingrate = rate;
  row->duration = seconds;
  row->format_type = format;
  return std::make_shared<DocumentItem>(row);
}

// Songs in titled sections; the search loads keep the songs whose title, album or artist holds
// the text.
class SampleQuery : public BaseMediaQuery {
 public:
  // `all` keeps the full sample set in section order, and the loads only read it. `rows` is the
  // current result, which the item accessors serve and each load rebuilds from `all`.
  std::vector<std::shared_ptr<BaseMediaItem>> all, rows;
  std::vector<std::shared_ptr<MediaQuerySection>> sections;

  // Builds 90 songs, three to a section, and leaves `rows` filled, so the query can be read before
  // any load.
  static std::unique_ptr<SampleQuery> make() {
    auto query = std::make_unique<SampleQuery>();
    const char* extra[] = {"\u3042", "\u304b", "\u3055", "#"};
    for (int s = 0; s < 30; ++s) {
      const std::string title = s < 26 ? std::string(1, char('A' + s)) : extra[s - 26];
      const uint64_t start = query->all.size();
      for (int i = 0; i < 3; ++i) {
        // The four sections after Z borrow words from the table: s = 26 gives (182 + i) % 26 = 0,
        // 1, 2, so its songs are "Amber 1", "Birch 2" and "Cinder 3". "Amber 1" therefore exists
        // twice, and a title does not identify a song.
        const std::string word = s < 26 ? kWords[s] : std::string(kWords[(s * 7 + i) % 26]);
        // Among three consecutive values of s + i exactly one divides by 3, so each section shows
        // one 24-bit, 96000 song beside two 16-bit, 44100 ones.
        const bool hiRes = (s + i) % 3 == 0;
        query->all.push_back(sampleSong(word + " " + std::to_string(i + 1), kWords[(s + 5) % 26] + std::string(" Ensemble"),
                                        kWords[(s + 11) % 26] + std::string(" Sessions"), hiRes ? 24 : 16,
                                        hiRes ? 96000 : 44100, 150 + 37 * i + s, 5));
      }
      // The range is a start and a length within `all`: section s begins at 3 * s, because `start`
      // was taken before its songs were added.
      query->sections.push_back(std::make_shared<MediaQuerySection>(title, MediaQueryRange{start, 3}));
    }
    query->rows = query->all;
    return query;
  }

  bool loadSongsWithFilter(const BaseMediaQueryFilter& f) override { return search(f, [](auto& i) { return i.title(); }); }
  // Album rows, as the library gives them: each with its songs' count and summed length.
  bool loadAlbumsWithFilter(const BaseMediaQueryFilter& f) override {
    // The distinct search leaves the first song of each matching album in `rows`; the loop then
    // swaps each of those songs for an album row.
    search(f, [](auto& i) { return i.albumTitle(); }, true);
    for (auto& item : rows) {
      auto album = std::make_shared<AlbumItemData>();
      album->name = item->albumTitle().value_or("");
      album->album_artist = item->artist().value_or("");
      // Counts over `all`, since `rows` now holds one song per album. Albums repeat after 26
      // sections: "Lumen Sessions" takes the songs of sections 0 and 26, six in all, whose given
      // durations add up to 561 + 639 = 1200.
      for (const auto& song : all)
        if (song->albumTitle() == item->albumTitle()) {
          ++album->song_count;
          album->song_duration_summery += int64_t(song->playbackDuration());
        }
      // The replacement comes last because `item` is a reference into `rows`, and the song's title
      // and artist are read through it until here.
      item = std::make_shared<DocumentItem>(album);
    }
    return true;
  }
  bool loadArtistsWithFilter(const BaseMediaQueryFilter& f) override {
    return search(f, [](auto& i) { return i.artist(); }, true);
  }
  // Empties the result but not the samples, so the query counts no items until a load fills `rows`
  // again.
  void initialize() override { rows.clear(); }
  uint64_t mediaItemCount() const override { return rows.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t i) override { return i < rows.size() ? rows[i] : nullptr; }
  // Section ranges are positions in `all`, so they fit only while `rows` is the whole set. A
  // search that finds 18 of the 90 songs reports no sections, and so does the full list once a
  // song has been removed.
  uint64_t mediaQuerySectionCount() const override { return rows.size() == all.size() ? sections.size() : 0; }
  std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t i) const override {
    return i < sections.size() ? sections[i] : nullptr;
  }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return rows; }
  // Takes the item out of the current result only; the next load that matches it brings it back
  // from `all`.
  void removeMediaItemAtIndex(uint64_t i) override {
    if (i < rows.size()) rows.erase(rows.begin() + int64_t(i));
  }

 private:
  template <typename Field>
  bool search(const BaseMediaQueryFilter& filter, Field field, bool distinct = false) {
    std::string text;
    // Relies on the album-like to title-like query types being contiguous in their enum. If
    // several items qualify, the last one wins; with none, the text stays empty and is found in
    // every value, so the whole set loads.
    for (const auto& item : filter.queryArray())
      if (item->type() >= QueryItemTypeAlbumLike && item->type() <= QueryItemTypeTitleLike) text = item->value().toString();
    // No sample value contains this character, so an album-artist search ends with no rows. It has
    // to come after the loop above to override the text found there.
    if (filter.queryItemOfQueryType(QueryItemTypeAlbumArtistLike)) text = "\x01";  // no separate album artists
    rows.clear();
    std::vector<std::string> seen;
    for (const auto& item : all) {
      const std::string value = field(*item).value_or("");
      if (value.find(text) == std::string::npos) continue;
      if (distinct && std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
      seen.push_back(value);
      rows.push_back(item);
    }
    return true;
  }
};

// The song list of the samples, painted with the media rows.
class SampleSongList : public shell::OvTableViewController {
 public:
  // The same number under which listIn registers the SampleQuery maker; change both together.
  SampleSongList() { setDeviceType(1); }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override { return SampleQuery::make(); }
  bool isShowSectionHeader() const override { return true; }
  bool isShowSectionIndexTitles() const override { return true; }
  QString identifierForCellAtIndexPath(ui::IndexPath) const override { return QStringLiteral("SongCell"); }
  void viewDidLoad() override {
    // Registered before the base class loads, so the identifier given by
    // identifierForCellAtIndexPath already has its renderer. The renderer receives only a pointer
    // to loader_, which this controller owns.
    tableView()->registerRenderer(QStringLiteral("SongCell"), std::make_shared<mediacell::SongCellRenderer>(&loader_));
    OvTableViewController::viewDidLoad();
  }
  void updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem) override {
    mediacell::SongCellData data;
    data.item = mediaItem;
    data.indexTitlesHidden = false;
    auto playing = shell::listPlayManager().selectedMediaItem();
    // Compares the items themselves and not their titles, because sample titles repeat. With
    // nothing selected, `playing` is null and no row is marked.
    data.playing = playing && mediaItem && playing == mediaItem;
    cell = QVariant::fromValue(data);
  }
  void didSelectRowAtIndexPath(ui::IndexPath, const Item& mediaItem) override {
    // The cast holds because createMediaQuery returns nothing but a SampleQuery; an override that
    // returns another type must change this too.
    auto* query = static_cast<SampleQuery*>(this->query());
    // Queues the whole sample set, whatever `rows` holds at the time, and starts at the chosen
    // song.
    playMusicWithMediaItems(query->all, mediaItem, 0);
  }

 private:
  mediacell::MediaCellLoader loader_;
};

// A play controller over a scripted engine, so the samples play without a sound card.
MusicPlayManager& samplePlayer() {
  // Made on the first call and then shared by the scenarios of this run, so a queue filled by one
  // is still there for the next unless it is cleared. The renderer callbacks find no device and
  // start no search.
  static std::unique_ptr<MusicPlayManager> manager = [] {
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<FakePlayEngine>();
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    return std::make_unique<MusicPlayManager>(std::move(environment));
  }();
  return *manager;
}

// Puts a sample list in the stage's window and returns it. The settings folder, player, query
// maker and search view are set up before the list is created, so it finds them in place. The
// window must not have a layout yet, as a Qt widget accepts only one. Callers that go on to use
// the rows call loadViewIfNeeded first.
SampleSongList* listIn(Stage& stage) {
  // Static, so the folder outlives the call and is shared by later ones; it is deleted when the
  // program ends.
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  shell::installListPlayManager(&samplePlayer());
  shell::registerMediaQueryMaker(1, [] { return SampleQuery::make(); });
  screens::registerSearchResultView();
  auto* list = new SampleSongList;
  auto* stack = new shell::TabContentsNavigationController(list, stage.window);
  list->navigationItem().title = stage.text("Songs", "\u66f2");
  list->navigationItemChanged();
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack);
  // Runs the appearance steps by hand, so the stack counts as shown before the picture is taken.
  stack->beginAppearanceTransition(true, false);
  stack->endAppearanceTransition();
  return list;
}

// The search runs off the main thread; its headers show once its results are in.
void waitForResults(screens::SearchResultView& overlay) {
  // Keeps the main loop running while it waits, so work handed back to the main thread can be
  // carried out. It gives up after ten seconds without telling the caller, who then continues with
  // whatever has arrived.
  platform::RunLoop::main().runUntil([&overlay] { return !overlay.results().isSearching(); }, std::chrono::seconds(10));
}

}  // namespace

void addListScenarios(std::vector<Scenario>& list) {
  list.push_back({"dialog-song-menu", "the song menu over a song list, with play next (something is queued)",
                  [](Stage& s) {
                    auto* songs = listIn(s);
                    songs->loadViewIfNeeded();
                    // Starting a song fills the player's queue, which is what makes the menu offer
                    // play next. The name shown in the menu is passed separately and does not come
                    // from this row.
                    songs->didSelectRow({2, 0});
                    EditSongDialogView::showWithSongName(s.text("Birch 1", "\u767d\u6a3a 1"), true, {});
                  }});
  list.push_back({"dialog-playlist-song-menu", "the song menu of a playlist's song, nothing queued", [](Stage& s) {
                    listIn(s);
                    // The player is shared, so songs queued by an earlier scenario would otherwise
                    // still be there and change the menu.
                    samplePlayer().clearPlaylist();
                    EditSongDialogView::showWithPlaylistSongName(s.text("Birch 1", "\u767d\u6a3a 1"), {});
                  }});
  list.push_back({"dialog-playlist-menu", "the action menu of a playlist", [](Stage& s) {
                    listIn(s);
                    EditPlaylistDialogView::showWithPlaylistName(s.text("Night Drive", "\u591c\u306e\u30c9\u30e9\u30a4\u30d6"), {});
                  }});
  list.push_back({"dialog-create-playlist", "the name entry for a new playlist", [](Stage& s) {
                    listIn(s);
                    CreatePlaylistDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_CREATEPLAYLIST_TITLE"),
                                                            s.text("Morning Run", "\u671d\u306e\u30e9\u30f3"), {});
                  }});
  list.push_back({"list-others", "the Others screen: the edit-tab row and the settings row under their headers",
                  [](Stage& s) {
                    // Follows the window steps of listIn with a different controller, since listIn
                    // can only build a SampleSongList. It installs no player or query maker of its
                    // own.
                    auto* others = new shell::OvAnotherViewController;
                    auto* stack = new shell::TabContentsNavigationController(others, s.window);
                    others->navigationItem().title = s.text("Others", "\u305d\u306e\u4ed6");
                    others->navigationItemChanged();
                    auto* layout = new QVBoxLayout(s.window);
                    layout->setContentsMargins(0, 0, 0, 0);
                    layout->addWidget(stack);
                    stack->beginAppearanceTransition(true, false);
                    stack->endAppearanceTransition();
                  }});
  list.push_back({"list-sections-index", "a song list of 30 sections with headers, its thinned index and the search row",
                  [](Stage& s) { listIn(s); }});
  list.push_back({"list-search-overlay", "the search overlay over a song list, its sections closed as the search starts",
                  [](Stage& s) {
                    auto* songs = listIn(s);
                    songs->loadViewIfNeeded();
                    // Applies the pending layout at once, so the list has its real size before the
                    // search overlay opens over it.
                    s.window->layout()->activate();
                    songs->searchCellDidBeginEditing(*songs->searchCell());
                    // setText does not emit textEdited as typing does, so the next call hands the
                    // text to the list directly. In the samples "er" occurs in Amber, Cinder,
                    // Ember, Juniper and Umber, which SampleQuery turns into 18 songs, 5 albums
                    // and 5 artists.
                    songs->searchCell()->field()->setText(QStringLiteral("er"));
                    songs->searchCellDidChangeText(*songs->searchCell(), QStringLiteral("er"));
                    // The cast gives null when no overlay is up or it is of another type; the
                    // scenario then ends without waiting.
                    if (auto* overlay = qobject_cast<screens::SearchResultView*>(songs->searchingView()))
                      waitForResults(*overlay);
                  }});
  list.push_back({"list-search-overlay-open", "the search overlay with its albums and songs opened by their headers",
                  [](Stage& s) {
                    auto* songs = listIn(s);
                    songs->loadViewIfNeeded();
                    s.window->layout()->activate();
                    songs->searchCellDidBeginEditing(*songs->searchCell());
                    songs->searchCell()->field()->setText(QStringLiteral("er"));
                    songs->searchCellDidChangeText(*songs->searchCell(), QStringLiteral("er"));
                    if (auto* overlay = qobject_cast<screens::SearchResultView*>(songs->searchingView())) {
                      waitForResults(*overlay);
                      // Done after the wait, so the sections are opened with their results
                      // present. Row 0 of a section is its header, and selecting it opens the
                      // section.
                      for (int section : {screens::SearchResults::Albums, screens::SearchResults::Songs})
                        overlay->didSelectRow({section, 0});
                    }
                  }});
  list.push_back({"list-search-song-menu", "the song menu of a found song, opened over the search overlay",
                  [](Stage& s) {
                    auto* songs = listIn(s);
                    songs->loadViewIfNeeded();
                    s.window->layout()->activate();
                    songs->searchCellDidBeginEditing(*songs->searchCell());
                    songs->searchCell()->field()->setText(QStringLiteral("er"));
                    songs->searchCellDidChangeText(*songs->searchCell(), QStringLiteral("er"));
                    if (auto* overlay = qobject_cast<screens::SearchResultView*>(songs->searchingView())) {
                      waitForResults(*overlay);
                      overlay->didSelectRow({screens::SearchResults::Songs, 0});
                      // Row 1 is the first found song, below the header in row 0, and is there
                      // only once the line above has opened the section.
                      overlay->commitEditAction({screens::SearchResults::Songs, 1}, 0);
                    }
                  }});
  list.push_back({"list-mini-player", "a song list while a song plays: the mini player at the bottom", [](Stage& s) {
                    auto* songs = listIn(s);
                    songs->loadViewIfNeeded();
                    songs->didSelectRow({4, 1});
                    // Posted by hand after the selection, so whatever listens for a change of
                    // song, such as the mini player, updates without depending on events from the
                    // scripted engine.
                    platform::NotificationCenter::defaultCenter().post(MusicPlayManagerWillChangeMusicNotification);
                  }});
}

}  // namespace shots
