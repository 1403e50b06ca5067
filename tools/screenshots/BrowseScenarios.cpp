// The library's folder browser, favourites and recently added screens over a small sample
// library held in memory, in the library tab's stack as its category rows open them.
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
#include "library/model/DirectoryItemData.h"
#include "library/model/DocumentItem.h"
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

// Each text is a pair, English first and Japanese second, so a bool for the language serves
// directly as the index.
struct SampleSong {
  const char* title[2];
  const char* artist[2];
  const char* album[2];
  // The index heading the song is filed under, which depends on the language: "First Light" is
  // under F in English and under the kana for "yo" in Japanese, from the reading of its title.
  const char* section[2];
  int rate;
  int bits;
  int format;
  int duration;
};

// One row: a folder (no song) or a song.
struct SampleRow {
  const char* folder = nullptr;  // relative path of a folder row
  SampleSong song{};
};

// Turns a sample into the kind of item the library lists hold. The path uses the English title in
// both languages, so "First Light" is Samples/First Light.flac whichever language is shown.
std::shared_ptr<BaseMediaItem> songItem(const SampleSong& s, bool japanese, int favorite = 0) {
  auto row = std::make_shared<SongItemData>();
  row->path = std::string("Samples/") + s.title[0] + ".flac";
  row->title = s.title[japanese];
  row->artist = s.artist[japanese];
  row->albumTitle = s.album[japanese];
  row->duration = s.duration;
  row->samplingrate = s.rate;
  row->bit = s.bits;
  row->format_type = s.format;
  row->favorite = favorite;
  return std::make_shared<DocumentItem>(row);
}

const SampleSong kFirstLight{{"First Light", "\u591c\u660e\u3051"}, {"Anna Lind", "\u6c50\u898b\u30cf\u30eb\u30ab"},
                             {"Blue Harbour", "\u304b\u3082\u3081\u306e\u6e2f"}, {"F", "\u3088"}, 96000, 24, 5, 241};
const SampleSong kLowTide{{"Low Tide", "\u5f15\u304d\u6f6e"}, {"Anna Lind", "\u6c50\u898b\u30cf\u30eb\u30ab"},
                          {"Blue Harbour", "\u304b\u3082\u3081\u306e\u6e2f"}, {"L", "\u3072"}, 96000, 24, 5, 198};
const SampleSong kNightFerry{{"Night Ferry", "\u591c\u306e\u30d5\u30a7\u30ea\u30fc"},
                             {"Anna Lind", "\u6c50\u898b\u30cf\u30eb\u30ab"},
                             {"Blue Harbour", "\u304b\u3082\u3081\u306e\u6e2f"}, {"N", "\u3088"}, 96000, 24, 5, 305};
const SampleSong kThaw{{"Thaw", "\u96ea\u89e3\u3051"}, {"Bram Oster", "\u4f50\u5009\u307f\u306a\u3068"},
                       {"Cold Fields", "\u6c50\u98a8\u306e\u91ce\u539f"}, {"T", "\u3086"}, 44100, 16, 5, 222};
const SampleSong kFrost{{"Frost", "\u971c"}, {"Bram Oster", "\u4f50\u5009\u307f\u306a\u3068"},
                        {"Cold Fields", "\u6c50\u98a8\u306e\u91ce\u539f"}, {"F", "\u3057"}, 44100, 16, 5, 187};
const SampleSong kNorthward{{"Northward", "\u5317\u3078"}, {"Cara Moss", "\u5929\u91ce\u3057\u305a\u304f"},
                            {"Aurora Lines", "\u3042\u304a\u305e\u3089\u306e\u7dda"}, {"N", "\u304d"}, 48000, 24, 5, 264};
// A rate of 5,644,800 Hz at one bit is 128 times 44,100 Hz, the DSD128 rate, so the lists also
// show a song that is not PCM.
const SampleSong kTakeOne{{"Take One", "\u30c6\u30a4\u30af\u30fb\u30ef\u30f3"},
                          {"Dunmore", "\u6708\u898b\u5742\u30ab\u30eb\u30c6\u30c3\u30c8"},
                          {"Dunmore Sessions", "\u6708\u898b\u5742\u30bb\u30c3\u30b7\u30e7\u30f3\u30ba"}, {"T", "\u3066"},
                          5644800, 1, 6, 412};

// The sample library as the imported files' query: a folder tree, favourites and added days.
class SampleBrowseQuery final : public BaseMediaQuery {
 public:
  explicit SampleBrowseQuery(bool japanese) : japanese_(japanese) {}

  // Only the top folder is told apart. A filter without a directory item counts as "/", and every
  // other path gives the contents of Blue Harbour, so a picture of another folder needs a branch
  // of its own.
  bool loadSongsByDirectoryWithFilter(const BaseMediaQueryFilter& filter) override {
    clear();
    auto folder = filter.queryItemOfQueryType(QueryItemTypeDirectory);
    const std::string path = folder ? folder->value().toString() : "/";
    if (path == "/") {
      addFolder("A", "/Aurora Lines");
      addFolder("B", "/Blue Harbour");
      addFolder("C", "/Cold Fields");
      addFolder("D", "/Dunmore Sessions");
      addSong(japanese_ ? "\u3066" : "T", kTakeOne);
    } else if (japanese_) {
      // Kana sections before Latin ones, as the library orders them.
      addSong(kLowTide.section[1], kLowTide);
      addSong(kFirstLight.section[1], kFirstLight);
      // This has the same kana heading as the song before it, so it joins that section. The
      // Japanese folder ends up with sections of one, two and one rows.
      addSong(kNightFerry.section[1], kNightFerry);
      addFolder("L", "/Blue Harbour/Live");
    } else {
      addSong(kFirstLight.section[0], kFirstLight);
      // The folder comes right before "Low Tide" and shares its heading, so the two form one
      // section. The ranges as {first row, length} are F {0, 1}, L {1, 2} and N {3, 1}.
      addFolder("L", "/Blue Harbour/Live");
      addSong(kLowTide.section[0], kLowTide);
      addSong(kNightFerry.section[0], kNightFerry);
    }
    return true;
  }
  bool loadFavoriteWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    // The 1 marks the rows as favourites. The other loaders leave the mark at 0, so the same song
    // is no favourite in their lists.
    for (const SampleSong* s : {&kFrost, &kLowTide, &kNorthward, &kThaw}) addSong(s->section[japanese_], *s, 1);
    return true;
  }
  // Newest day first, with the songs of a day next to each other, because add() compares a heading
  // only with the last section. The three days get the ranges {0, 3}, {3, 1} and {4, 3}.
  bool loadRecentAddedWithFilter(const BaseMediaQueryFilter&) override {
    clear();
    const char* days[3][2] = {{"MAR 5, 2024", "2024/03/05"}, {"JAN 20, 2024", "2024/01/20"}, {"DEC 31, 2023", "2023/12/31"}};
    addSong(days[0][japanese_], kTakeOne);
    addSong(days[0][japanese_], kThaw);
    addSong(days[0][japanese_], kFrost);
    addSong(days[1][japanese_], kNorthward);
    addSong(days[2][japanese_], kFirstLight);
    addSong(days[2][japanese_], kLowTide);
    addSong(days[2][japanese_], kNightFerry);
    return true;
  }
  uint64_t mediaItemCount() const override { return items_.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) override {
    // An index past the end gives null instead of reading outside the list.
    return index < items_.size() ? items_[index] : nullptr;
  }
  uint64_t mediaQuerySectionCount() const override { return sections_.size(); }
  std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t index) const override {
    // The caller gets a copy, so nothing it does to the section reaches the list kept here. Past
    // the end the result is null.
    return index < sections_.size() ? std::make_shared<MediaQuerySection>(sections_[index]) : nullptr;
  }
  // Folders are left out, since they cannot be played. The result can be shorter than
  // mediaItemCount(): Blue Harbour has four rows but three songs.
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override {
    std::vector<std::shared_ptr<BaseMediaItem>> songs;
    for (const auto& item : items_)
      if (!item->isDirectoryItem()) songs.push_back(item);
    return songs;
  }

 private:
  // Both lists are emptied together, because the section ranges are positions in items_. Each
  // loader starts with this, otherwise a second load would append to the first.
  void clear() {
    items_.clear();
    sections_.clear();
  }
  // Appends a row and keeps the sections in step. A heading is compared only with the last
  // section, so rows of one heading must be added one after another; the same heading returning
  // later opens a second section.
  void add(const std::string& section, std::shared_ptr<BaseMediaItem> item) {
    if (sections_.empty() || sections_.back().title() != section)
      sections_.emplace_back(section, MediaQueryRange{items_.size(), 0});
    // The last section is rebuilt one row longer, which also takes a section just opened from
    // length 0 to 1. The row itself is appended afterwards, because a new section starts at the
    // size items_ has before it.
    sections_.back() = MediaQuerySection(section, {sections_.back().range().location, sections_.back().range().length + 1});
    items_.push_back(std::move(item));
  }
  void addFolder(const std::string& section, const char* path) {
    add(section, std::make_shared<DocumentItem>(std::make_shared<DirectoryItemData>(path)));
  }
  void addSong(const std::string& section, const SampleSong& song, int favorite = 0) {
    add(section, songItem(song, japanese_, favorite));
  }

  // Fixed when the query is made, and used as the index into the text pairs of the samples.
  bool japanese_;
  std::vector<std::shared_ptr<BaseMediaItem>> items_;
  // Together the ranges cover items_ from the first row to the last, without gaps or overlaps.
  std::vector<MediaQuerySection> sections_;
};

// The library tab's stack over the sample library, with the category list at its root.
shell::TabContentsNavigationController* browseLibraryIn(Stage& stage, int64_t source = 1) {
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  screens::registerLibraryScreens();
  const bool japanese = stage.japanese;
  // The language is captured by value, since the maker may run after the stage is gone. Each call
  // makes a fresh query, so one list's load cannot disturb the rows of another. Only source 1 gets
  // the sample library.
  shell::registerMediaQueryMaker(1, [japanese] { return std::make_unique<SampleBrowseQuery>(japanese); });
  auto& defaults = platform::UserDefaults::standard();
  // The selected tab and source are stored before the list is created, so that whatever it reads
  // from the defaults already fits this scenario.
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
  // The root list goes through its appearance by hand, begin before end, before the scenario
  // pushes its own list on top.
  top->beginAppearanceTransition(true, false);
  top->endAppearanceTransition();
  return stack;
}

// Pushes a list as a category row would. The title, filter, source and shuffle row are all set
// before the push, so the list is complete when it comes on screen.
void open(shell::TabContentsNavigationController* stack, ViewType type, FeatureType feature, int64_t source,
          std::shared_ptr<BaseMediaQueryFilter> filter, bool shuffleRow, QString title = {}) {
  auto* container = new shell::ListContainerViewController(type);
  // Without a title of its own the list takes the name of its feature. A sub-folder passes one, or
  // its header would repeat the name of the folder browser.
  if (title.isEmpty()) title = QString::fromStdString(ListViewDefine::titleOfFeatureType(feature).value_or(""));
  container->setHeaderTitle(title);
  container->setFilter(std::move(filter));
  container->setDeviceType(source);
  container->setShowSuffleCell(shuffleRow);
  stack->push(container, false);
}

// Builds the filter that loadSongsByDirectoryWithFilter() reads back: one directory item holding
// the path, with "/" for the top.
std::shared_ptr<BaseMediaQueryFilter> folderFilter(const char* path) {
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeDirectory, platform::Value(std::string(path))));
  return filter;
}

}  // namespace

void addBrowseScenarios(std::vector<Scenario>& list) {
  list.push_back({"library-folders", "the folder browser at the top of Documents: folders among the songs",
                  [](Stage& s) {
                    open(browseLibraryIn(s), ViewTypeDirectory, FeatureTypeDirectory, 1, folderFilter("/"), true);
                  }});
  list.push_back({"library-folder", "a folder: its sub-folder in its section ahead of the songs", [](Stage& s) {
                    auto* stack = browseLibraryIn(s);
                    // The top folder is pushed first, so that the sub-folder lies on the same
                    // stack as when a user walks down to it: categories, Documents, Blue Harbour.
                    open(stack, ViewTypeDirectory, FeatureTypeDirectory, 1, folderFilter("/"), true);
                    open(stack, ViewTypeDirectory, FeatureTypeDirectory, 1, folderFilter("/Blue Harbour/"), true,
                         QStringLiteral("Blue Harbour"));
                  }});
  list.push_back({"library-favorites", "the favourites of the imported files", [](Stage& s) {
                    open(browseLibraryIn(s), ViewTypeFavorite, FeatureTypeFavorite, 1, BaseMediaQueryFilter::filter(),
                         false);
                  }});
  list.push_back({"library-favorites-music-folder", "the favourites on the Music folder: the empty-list text",
                  [](Stage& s) {
                    // The source is given twice and must agree: once for the defaults and the root
                    // list, once for the pushed list. With 0 the sample query is not used, so its
                    // four favourites stay out of the picture.
                    open(browseLibraryIn(s, 0), ViewTypeFavorite, FeatureTypeFavorite, 0,
                         BaseMediaQueryFilter::filter(), false);
                  }});
  list.push_back({"library-recently-added", "the songs newest first in sections by the day added", [](Stage& s) {
                    open(browseLibraryIn(s), ViewTypeRecentlyAdded, FeatureTypeRecentlyAdded, 1,
                         BaseMediaQueryFilter::filter(), false);
                  }});
}

}  // namespace shots
