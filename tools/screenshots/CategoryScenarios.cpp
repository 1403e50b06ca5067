// The library's artist list and category lists (genre, format, sampling rate, composer,
// compilation) over a small sample library held in memory, in the library tab's stack as its
// category rows open them; the streaming artists while signed out.
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "Scenarios.h"
#include "library/db/AlbumItemData.h"
#include "library/db/ArtistItemData.h"
#include "library/db/ComposerItemData.h"
#include "library/db/FormatItemData.h"
#include "library/db/GenreItemData.h"
#include "library/db/MediaQuerySection.h"
#include "library/db/QueryItem.h"
#include "library/db/SamplingrateItemData.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentItem.h"
#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "screens/library/LibraryScreens.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/PresentationHost.h"

namespace shots {

namespace {

// Opens one category list of the library tab over fixed tables of names and counts. Each scenario
// calls openCategory, which registers a maker of SampleCategoryQuery for device type 1, puts the
// library tab's root list on a navigation stack and pushes a second list of the wanted view type
// over it. Each load method of the query first empties its three vectors and then refills them
// with the rows of one category; the accessors read those vectors by index. The home folder, the
// query maker and the stored tab and source are set before the first list is created.
struct Named {
  // English stands at index 0 and Japanese at index 1, so the query's language flag serves as the
  // index.
  const char* name[2];
  // Entries with the same section title must stand next to each other, because add() compares a
  // title only with the last section.
  const char* section[2];
  // Read by the artist and composer loaders only; the genre and compilation tables leave it at 0.
  int64_t albums;
  int64_t songs;
};

// The last entry has neither albums nor songs: it is the row whose counts have to be worked out
// from the albums that loadAlbumsWithFilter gives.
const Named kArtists[] = {
    {{"Anna Lind", "\u76f8\u6ca2\u30a2\u30f3\u30ca"}, {"A", "\u3042"}, 2, 4},
    {{"Bram Oster", "\u5c0f\u67f4\u30d6\u30e9\u30e0"}, {"B", "\u3053"}, 1, 2},
    {{"Cara Moss", "\u4f50\u91ce\u30ab\u30fc\u30e9"}, {"C", "\u3055"}, 1, 1},
    {{"Dunmore", "\u6708\u898b\u5742\u30ab\u30eb\u30c6\u30c3\u30c8"}, {"D", "\u3064"}, 3, 21},
    {{"Eli Park", "\u91ce\u53e3\u30a8\u30ea"}, {"E", "\u306e"}, 0, 0},
};
const Named kGenres[] = {
    {{"Ambient", "\u30a2\u30f3\u30d3\u30a8\u30f3\u30c8"}, {"A", "\u3042"}, 0, 6},
    {{"Classical", "\u30af\u30e9\u30b7\u30c3\u30af"}, {"C", "\u304f"}, 0, 14},
    {{"Jazz", "\u30b8\u30e3\u30ba"}, {"J", "\u3058"}, 0, 9},
    {{"World", "\u30ef\u30fc\u30eb\u30c9"}, {"W", "\u308f"}, 0, 1},
};
const Named kComposers[] = {
    {{"Eli Park", "\u5b89\u85e4\u30a8\u30ea"}, {"E", "\u3042"}, 1, 2},
    {{"Gus Webb", "\u5c0f\u91ce\u30b0\u30b9"}, {"G", "\u304a"}, 2, 11},
    {{"Hana Iwata", "\u4f50\u4f2f\u306f\u306a"}, {"H", "\u3055"}, 1, 1},
};
// The first entry gets its album artist by its place in this table, so a new order would move that
// name to another row.
const Named kCompilations[] = {
    {{"Late Night Radio", "\u6df1\u591c\u306e\u30e9\u30b8\u30aa"}, {"L", "\u3057"}, 0, 12},
    {{"Summer Mix", "\u590f\u306e\u30df\u30c3\u30af\u30b9"}, {"S", "\u306a"}, 0, 2},
};

// The sample library as the imported files' query: one list per category.
class SampleCategoryQuery final : public BaseMediaQuery {
 public:
  explicit SampleCategoryQuery(bool japanese) : japanese_(japanese) {}

  // The filter is ignored here and in the other loaders, so a category gives the same rows
  // whatever grouping or query items the list asks for.
  bool loadArtistsWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    // IDs follow the table's order from 1, so Anna Lind is 1 and Eli Park is 5.
    int64_t id = 1;
    for (const Named& a : kArtists) {
      auto row = std::make_shared<ArtistItemData>();
      row->itemID = id++;
      row->name = a.name[japanese_];
      row->album_count = a.albums;
      row->song_count = a.songs;
      // The song count goes in twice, in the row and as the item's inner count, and the two must
      // agree.
      add(a.section[japanese_], row, uint64_t(a.songs));
    }
    return true;
  }
  // An artist's albums, for the row whose counts the library did not store.
  bool loadAlbumsWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    // Two albums without a name, with 3 and 5 songs: counting them gives 2 albums and 8 songs.
    // Both have the same empty section title, so they end up in one section of length 2.
    for (int64_t songs : {3, 5}) {
      auto row = std::make_shared<AlbumItemData>();
      row->song_count = songs;
      add("", row, uint64_t(songs));
    }
    return true;
  }
  bool loadGenresWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    for (const Named& g : kGenres) {
      auto row = std::make_shared<GenreItemData>();
      row->name = g.name[japanese_];
      row->song_count = g.songs;
      add(g.section[japanese_], row, uint64_t(g.songs));
    }
    return true;
  }
  bool loadComposersWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    for (const Named& c : kComposers) {
      auto row = std::make_shared<ComposerItemData>();
      row->name = c.name[japanese_];
      row->album_count = c.albums;
      row->song_count = c.songs;
      add(c.section[japanese_], row, uint64_t(c.songs));
    }
    return true;
  }
  bool loadCompilationWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    // The loop variable has to be a reference: the album artist is chosen by comparing its address
    // with that of the first table entry, which a copy would never match.
    for (const Named& c : kCompilations) {
      auto row = std::make_shared<AlbumItemData>();
      row->name = c.name[japanese_];
      // The second has no album artist: its row leaves the unknown artist out.
      row->album_artist = &c == &kCompilations[0] ? std::string(japanese_ ? "\u30aa\u30e0\u30cb\u30d0\u30b9" : "Various Artists")
                                                          : platform::localizedString("IDS_UNKNOWN_ALBUMARTIST");
      row->song_count = c.songs;
      // The total grows by 214 for each song: 12 songs give 2568 and 2 songs give 428.
      row->song_duration_summery = 214 * c.songs;
      add(c.section[japanese_], row, uint64_t(c.songs));
    }
    return true;
  }
  bool loadFormatsWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    struct Format {
      const char* name;
      int64_t type;
      bool hiRes;
      int64_t songs;
    };
    // FLAC stands here twice with the same name and type, with 24 hi-res songs and 17 standard
    // ones, so a row can be told apart only with the help of the hi-res flag.
    for (const Format& f : {Format{"DSD", 6, true, 3}, Format{"FLAC", 5, true, 24}, Format{"FLAC", 5, false, 17},
                            Format{"AAC", 3, false, 9}, Format{"MP3", 4, false, 2}}) {
      auto row = std::make_shared<FormatItemData>();
      row->name = f.name;
      row->format_type = f.type;
      row->isHighresolution = f.hiRes;
      row->song_count = f.songs;
      add("", row, uint64_t(f.songs));
    }
    return true;
  }
  bool loadSamplingratesWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    struct Rate {
      int64_t bit;
      int64_t rate;
      int64_t songs;
    };
    for (const Rate& r : {Rate{1, 5644800, 3}, Rate{24, 192000, 6}, Rate{24, 96000, 14}, Rate{24, 48000, 4},
                          Rate{16, 44100, 28}}) {
      auto row = std::make_shared<SamplingrateItemData>();
      row->bit = r.bit;
      row->samplingrate = r.rate;
      // The group and the title are both worked out from the same depth and rate, so a new entry
      // needs only its three numbers. The largest rate here, 5644800, fits the 32-bit parameter
      // with ease.
      row->samplingrate_group = SamplingrateItemData::samplingrateGroupWithBit(int32_t(r.bit), uint32_t(r.rate));
      // Group 0 is the one that is not hi-res; taking the flag from the group keeps the two from
      // contradicting each other.
      row->isHighresolution = row->samplingrate_group != 0;
      row->name = SamplingrateItemData::samplingrateTitleFromBit(r.bit, r.rate);
      row->song_count = r.songs;
      add("", row, uint64_t(r.songs));
    }
    return true;
  }
  uint64_t mediaItemCount() const override { return items_.size(); }
  // An index past the end gives null instead of reading outside the vector.
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) override {
    return index < items_.size() ? items_[index] : nullptr;
  }
  // Uses the same index as mediaItemAtIndex, since counts_ grows together with items_; past the
  // end it gives 0.
  uint64_t mediaItemInnerCountAtIndex(uint64_t index) const override {
    return index < counts_.size() ? counts_[index] : 0;
  }
  uint64_t mediaQuerySectionCount() const override { return sections_.size(); }
  // Hands out a copy of the section, so what a caller holds stays valid when the next load empties
  // sections_.
  std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t index) const override {
    return index < sections_.size() ? std::make_shared<MediaQuerySection>(sections_[index]) : nullptr;
  }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return items_; }

 private:
  // The three vectors are emptied together: counts_ is matched to items_ by index, and the
  // sections hold positions in items_.
  void clear() {
    items_.clear();
    counts_.clear();
    sections_.clear();
  }
  // Appends one row and keeps the sections in step. A title that differs from the last one opens a
  // section at the current item count with length 0, and the last section then grows by one. This
  // must come before the row is pushed, or the location would be one too high. With the genres,
  // "Ambient" gives section A the range {0, 1} and "Classical" gives C the range {1, 1}.
  void add(const std::string& section, std::shared_ptr<DatabaseObjectRoot> row, uint64_t songs) {
    if (sections_.empty() || sections_.back().title() != section)
      sections_.emplace_back(section, MediaQueryRange{items_.size(), 0});
    sections_.back() = MediaQuerySection(section, {sections_.back().range().location, sections_.back().range().length + 1});
    items_.push_back(std::make_shared<DocumentItem>(std::move(row)));
    counts_.push_back(songs);
  }

  // Also the index into the two-element name and section arrays: false is 0, true is 1.
  bool japanese_;
  std::vector<std::shared_ptr<BaseMediaItem>> items_;
  std::vector<uint64_t> counts_;
  std::vector<MediaQuerySection> sections_;
};

// The source is the device type stored as selected and given to both lists. The sample query is
// registered for type 1 only, whatever source is passed.
void openCategory(Stage& stage, ViewType type, FeatureType feature, int64_t source = 1, bool shuffleRow = false) {
  // Static, so that the folder outlives this call: the widgets built here are still in use after
  // it returns, and a local one would be deleted by then. Later calls share it.
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  screens::registerLibraryScreens();
  const bool japanese = stage.japanese;
  // The maker runs later, when a list wants its query, so it keeps a copy of the language flag and
  // no reference to the stage.
  shell::registerMediaQueryMaker(1, [japanese] { return std::make_unique<SampleCategoryQuery>(japanese); });
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  defaults.setInteger(source, kLibrarySelectedDeviceTypeKey);
  auto* top = new shell::ListContainerViewController(ViewTypeLibraryView);
  top->setHeaderTitle(QString::fromStdString(ListViewDefine::titleOfTabType(TabTypeLibrary).value_or("")));
  top->setDeviceType(source);
  auto* stack = new shell::TabContentsNavigationController(top);
  auto* host = new ui::PresentationHost(stage.window);
  host->setRoot(stack);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host);
  // The root list goes through a whole appearance, begin and then end, before the category is
  // pushed over it.
  top->beginAppearanceTransition(true, false);
  top->endAppearanceTransition();

  auto* container = new shell::ListContainerViewController(type);
  container->setHeaderTitle(QString::fromStdString(ListViewDefine::titleOfFeatureType(feature).value_or("")));
  auto filter = BaseMediaQueryFilter::filter();
  // The library tab opens the artists grouped by album artist.
  if (type == ViewTypeArtist) filter->setGroupingType(QueryItemTypeGroupingAlbumArtist);
  container->setFilter(filter);
  container->setDeviceType(source);
  container->setShowSuffleCell(shuffleRow);
  // Pushed last, once the title, filter, source and shuffle row are set.
  stack->push(container, false);
}

}  // namespace

void addCategoryScenarios(std::vector<Scenario>& list) {
  list.push_back({"library-artists", "the album artists with their album and song counts, one counted from its albums",
                  [](Stage& s) { openCategory(s, ViewTypeArtist, FeatureTypeArtist, 1, true); }});
  // Source 5 in place of the default 1, so the sample artists above are not registered for this
  // list.
  list.push_back({"library-artists-streaming", "the followed artists of the streaming service while signed out",
                  [](Stage& s) { openCategory(s, ViewTypeArtist, FeatureTypeArtist, 5); }});
  list.push_back({"library-genres", "the genres with their song counts",
                  [](Stage& s) { openCategory(s, ViewTypeGenre, FeatureTypeGenre); }});
  list.push_back({"library-formats", "the formats, hi-res and standard apart, with their icons",
                  [](Stage& s) { openCategory(s, ViewTypeFormat, FeatureTypeFormat); }});
  list.push_back({"library-formats-music-folder", "the formats on the Music folder: the no-songs note",
                  [](Stage& s) { openCategory(s, ViewTypeFormat, FeatureTypeFormat, 0); }});
  list.push_back({"library-sampling-rates", "the sampling-rate groups with depth for hi-res and the other group",
                  [](Stage& s) { openCategory(s, ViewTypeSampling, FeatureTypeSampling); }});
  list.push_back({"library-composers", "the composers with their album and song counts",
                  [](Stage& s) { openCategory(s, ViewTypeComposer, FeatureTypeComposer); }});
  list.push_back({"library-compilations", "the compilation albums, one without an album artist line",
                  [](Stage& s) { openCategory(s, ViewTypeCompilation, FeatureTypeCompilation); }});
}

}  // namespace shots
