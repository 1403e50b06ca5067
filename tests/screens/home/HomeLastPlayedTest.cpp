// The home screen's last played song: which recorded song starts the list again (by its URL or
// its track id, never by its title), and when the record counts as shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "screens/home/HomeTestSupport.h"
#include "library/model/iTunesItem.h"
#include "platform/KeyedArchive.h"
#include "platform/Paths.h"
#include "screens/home/HomeLastPlayed.h"
#include "support/TestSupport.h"

using hometest::song;
using hometest::track;
using screens::HomeLastPlayed;

namespace {

// A song of the music-folder library at <folder>/<path>.
std::shared_ptr<BaseMediaItem> folderSong(const std::string& path, const std::string& title) {
  // Every call makes its own library object, so two items for the same path share neither a
  // pointer nor a library, and a match between them has to come from the file.
  auto library = std::make_shared<iTunesLibrarySource>();
  library->musicFolder = "/home/user/Music";
  auto row = std::make_shared<SongItemData>();
  row->path = path;
  row->title = title;
  return std::make_shared<iTunesItem>(library, row);
}

// Calls the static lookup directly, with no controller and no stored record. The titles are set up
// to mislead: the right song carries another title in some cases, and a wrong song carries the
// same title in others.
TEST(HomeLastPlayedStart, FoundByWhatIdentifiesTheSongNeverByTitle) {
  const auto introA = song("a/Intro.flac", "Intro");
  const auto introB = song("b/Intro.flac", "Intro");
  const auto outro = song("b/Outro.flac", "Outro");
  const auto folderA = folderSong("/a/Intro.flac", "Intro");
  const auto folderB = folderSong("/b/Intro.flac", "Intro");
  // The recorded counterparts below are named "Other" with id "idB" or "a.2", so only the id can
  // lead to the second track.
  const auto spotifyA = track("idA", "Same");
  const auto spotifyB = track("idB", "Same");
  const auto appleA = track("a.1", "Same", true);
  const auto appleB = track("a.2", "Same", true);
  struct Case {
    const char* name;
    HomeLastPlayed::ItemList list;
    std::shared_ptr<BaseMediaItem> last;
    // The source decides what is compared: a file for 0 and 1, a track id for 5, a play id for 6.
    // Source 2 finds nothing, even though its case passes the very object that is in the list.
    int64_t source;
    // Null means no item of the list may be picked, not even one with an equal title.
    std::shared_ptr<BaseMediaItem> expected;
  } cases[] = {
      // The recorded item is a copy read back from the record: equal URL, not the same object.
      {"second of two equal titles", {introA, introB, outro}, song("b/Intro.flac", "Intro"), 1, introB},
      {"title matches, file does not", {introA, outro}, song("c/Intro.flac", "Intro"), 1, nullptr},
      {"file matches, title changed", {introA, outro}, song("b/Outro.flac", "Renamed"), 1, outro},
      {"recorded item without a file", {introA}, std::make_shared<BaseMediaItem>(), 1, nullptr},
      {"empty list", {}, introA, 1, nullptr},
      {"music folder by file", {folderA, folderB}, folderSong("/b/Intro.flac", "Intro"), 0, folderB},
      {"Spotify by track id", {spotifyA, spotifyB}, track("idB", "Other"), 5, spotifyB},
      {"Spotify id missing on both sides", {track("", "Same")}, track("", "Same"), 5, nullptr},
      {"Apple Music by play id", {appleA, appleB}, track("a.2", "Other", true), 6, appleB},
      {"Apple Music play id missing", {track("", "Same", true)}, track("", "Same", true), 6, nullptr},
      {"media server source", {introA}, introA, 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing shared pointers compares addresses, so the result must be the list's own element
    // and not an equal copy such as the recorded item.
    EXPECT_EQ(HomeLastPlayed::findStartItem(c.list, c.last, c.source), c.expected);
  }
}

// All titles are equal, so a match by title would stop at s0.flac. The wanted song is the last
// element, i = 9999, the far end for a search from the front.
TEST(HomeLastPlayedStart, TenThousandItemsStartFromTheRecordedOneAtTheEnd) {
  HomeLastPlayed::ItemList list;
  for (int i = 0; i < 10000; ++i) list.push_back(song(std::string("s").append(std::to_string(i)).append(".flac"), "Same title"));
  const auto found = HomeLastPlayed::findStartItem(list, song("s9999.flac", "Same title"), 1);
  EXPECT_EQ(found, list.back());
}

// The controller writes the record and lastPlayed, which is given no reference to it, reads it
// back. Declared first, the controller is also destroyed last.
class HomeLastPlayedRecord : public testing::Test {
 protected:
  controltest::Controller controller;
  HomeLastPlayed lastPlayed;
  // Reads the record anew before asking, so a test must call this after each change to the record
  // to see its effect.
  bool shownAfterReading() {
    lastPlayed.getItem();
    return lastPlayed.isShown();
  }
};

TEST_F(HomeLastPlayedRecord, ImportedSongIsShownAndStartsItsListByFile) {
  const auto first = song("x/Intro.flac", "Intro");
  const auto second = song("y/Intro.flac", "Intro");
  hometest::recordLastPlayed(controller, second, {first, second});
  ASSERT_TRUE(shownAfterReading());
  EXPECT_EQ(lastPlayed.source(), 1);
  const auto start = lastPlayed.startList();
  ASSERT_TRUE(start.has_value());
  // The size is asserted before items[1] is touched, since an index past the end of a vector is
  // undefined behaviour.
  ASSERT_EQ(start->items.size(), 2u);
  ASSERT_NE(start->startItem, nullptr);
  EXPECT_EQ(start->startItem, start->items[1]);
  // The start item was read back from the record, so it is compared with the song passed in by
  // URL. Against the list read with it, the line above can demand the same object.
  EXPECT_EQ(start->startItem->assetURL(), second->assetURL());
}

TEST_F(HomeLastPlayedRecord, ATenThousandSongRecordStartsFromTheRecordedSong) {
  HomeLastPlayed::ItemList list;
  for (int i = 0; i < 10000; ++i) list.push_back(song(std::string("s").append(std::to_string(i)).append(".flac"), "Same"));
  hometest::recordLastPlayed(controller, list[9876], list);
  ASSERT_TRUE(shownAfterReading());
  const auto start = lastPlayed.startList();
  ASSERT_TRUE(start.has_value());
  ASSERT_EQ(start->items.size(), 10000u);
  EXPECT_EQ(start->startItem, start->items[9876]);
}

// The record has three pieces: the item file, the list under kStartItemKey and the source under
// kSelectedDeviceInfoKey. Each case spoils one of them and leaves the other two sound.
TEST_F(HomeLastPlayedRecord, MissingOrDamagedPiecesHideTheSong) {
  const auto a = song("a.flac", "A");
  hometest::recordLastPlayed(controller, a, {a, song("b.flac", "B")});
  ASSERT_TRUE(shownAfterReading());
  auto& defaults = platform::UserDefaults::standard();
  const auto dataFile = std::filesystem::path(MusicPlayManager::saveMediaFile());
  // Both copies are taken while the record is known to be readable, before any case runs.
  const platform::Value storedList = defaults.objectForKey(MusicPlayManager::kStartItemKey);
  const std::string storedItem = testsupport::readFile(dataFile);
  // Writes all three pieces back whichever one was damaged, so a new case needs no undo step of
  // its own. The source is 1 because the recorded song is an imported one.
  auto restore = [&] {
    std::ofstream(dataFile, std::ios::binary | std::ios::trunc) << storedItem;
    defaults.setObject(storedList, MusicPlayManager::kStartItemKey);
    defaults.setInteger(1, MusicPlayManager::kSelectedDeviceInfoKey);
  };
  struct Case {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"no item file", [&] { std::filesystem::remove(dataFile); }},
      {"item file is a folder", [&] {
         std::filesystem::remove(dataFile);
         // A folder at this path cannot be opened as a file, for reading or for writing.
         std::filesystem::create_directory(dataFile);
       }},
      {"item file is not an archive", [&] { std::ofstream(dataFile, std::ios::trunc) << "not an archive"; }},
      {"no stored list", [&] { defaults.removeObject(MusicPlayManager::kStartItemKey); }},
      // An imported song recorded under a streaming source: the kind does not fit.
      {"source of another kind", [&] { defaults.setInteger(5, MusicPlayManager::kSelectedDeviceInfoKey); }},
      {"media server source", [&] { defaults.setInteger(2, MusicPlayManager::kSelectedDeviceInfoKey); }},
      {"no source", [&] { defaults.removeObject(MusicPlayManager::kSelectedDeviceInfoKey); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    EXPECT_FALSE(shownAfterReading());
    EXPECT_FALSE(lastPlayed.startList().has_value());
    std::error_code ec;
    // By now the path may hold a file, a folder or nothing. A folder left here would make the
    // stream in restore() fail to open, and the item would stay lost.
    std::filesystem::remove_all(dataFile, ec);
    restore();
    // The same object must recover after a failed reading. Stopping here also keeps the next case
    // from passing merely because the record was still broken.
    ASSERT_TRUE(shownAfterReading());
  }
}

TEST_F(HomeLastPlayedRecord, AnUnreadableListKeepsTheSongButStartsNothing) {
  const auto a = song("a.flac", "A");
  hometest::recordLastPlayed(controller, a, {a});
  auto& defaults = platform::UserDefaults::standard();
  struct Case {
    const char* name;
    // One value is a readable archive holding zero songs, the other is three bytes that cannot be
    // unpacked. Both must end in no start list.
    platform::Value list;
  } cases[] = {
      {"empty list", platform::Value(*platform::KeyedArchive::archive(platform::Value(platform::Array{})))},
      {"not an archive", platform::Value(platform::Data{1, 2, 3})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same key and the item file is untouched, so nothing has to be
    // restored between them.
    defaults.setObject(c.list, MusicPlayManager::kStartItemKey);
    lastPlayed.getItem();
    EXPECT_FALSE(lastPlayed.startList().has_value());
  }
}

TEST_F(HomeLastPlayedRecord, StreamingSongsShowOnlyWhileSignedIn) {
  struct Case {
    const char* name;
    bool appleMusic;
    bool signedIn;
  } cases[] = {{"Spotify signed in", false, true},
               {"Spotify signed out", false, false},
               {"Apple Music with a user token", true, true},
               {"Apple Music without one", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signed in only for the first case. In the Apple Music cases Spotify stays signed out, so it
    // cannot be what makes the song show. The account is removed at the end of each pass, also
    // after the continue below.
    hometest::SpotifyAccount spotify(!c.appleMusic && c.signedIn);
    auto& defaults = platform::UserDefaults::standard();
    if (c.appleMusic && c.signedIn) defaults.setString("token", MusicPlayManager::kAppleMusicUserTokenKey);
    else defaults.removeObject(MusicPlayManager::kAppleMusicUserTokenKey);
    const auto first = track("t1", "One", c.appleMusic);
    const auto second = track("t2", "Two", c.appleMusic);
    hometest::recordLastPlayed(controller, second, {first, second});
    EXPECT_EQ(shownAfterReading(), c.signedIn);
    // The source is read even when the song is hidden, so this holds for signed-out cases too.
    EXPECT_EQ(lastPlayed.source(), c.appleMusic ? 6 : 5);
    if (!c.signedIn) continue;
    const auto start = lastPlayed.startList();
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->startItem, start->items[1]);
  }
}

}  // namespace
