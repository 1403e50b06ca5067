/*
 * Fills a library with 240 songs whose titles and album names start with mixed scripts, digits and
 * symbols, then checks that the song and album lists are cut into sections that agree with their
 * rows. The fixture sets the language from the test parameter before it adds the songs. The one
 * test runs both lists through five filters and ends by proving that the unfiltered song list
 * neither drops nor repeats a song.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "TablesTestSupport.h"
#include "platform/LocalizedString.h"

using namespace librarytest;

namespace {

// Titles and album names of every kind of first character: Latin of both cases and widths,
// digits of both widths, hiragana, katakana (small, voiced, ヴ), the long-vowel mark, kanji,
// symbols, a character beyond the basic plane and the empty name.
const std::vector<std::string> kStarts = {
    "A", "b", "Z", "ｚ", "Ｍ", "0", "9", "１", "あ", "ぁ", "お", "か", "が", "ン", "ア", "ヴ", "ゔ",
    "さ", "ぞ", "た", "の", "は", "ぽ", "ま", "や", "ゃ", "ら", "わ", "を", "ん", "ー", "山", "#",
    "!", "_", "%", "É", "ß", "🎵", ""};

class SectionCoverageTest : public TablesTest,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    platform::setPreferredLanguage(GetParam());
    // The fixed seed makes the draws repeat from run to run, so a failure can be reproduced and
    // both languages see the same names.
    std::mt19937 rng(11);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int i = 0; i < 240; ++i) {
      const std::string title = kStarts[pick(kStarts.size())] + "t" + std::to_string(i);
      const std::string album = kStarts[pick(kStarts.size())] + "al" + std::to_string(i % 40);
      // The moduli share no factor, so the filters cut across one another: song 15 is Jazz and
      // hi-res in "/m/1/" but no favorite.
      addTrack({.path = "/m/" + std::to_string(i % 7) + "/" + std::to_string(i) + ".flac",
                .title = title, .album = album, .albumArtist = "AA" + std::to_string(i % 5),
                .genre = i % 3 ? "Rock" : "Jazz", .bit = i % 5 ? 16 : 24,
                .rate = i % 5 ? 44100u : 96000u, .favorite = i % 4 == 0});
    }
  }
};

// Set insertion reports a title already present, which would mean that one initial's rows were
// split over two sections.
void expectDistinctTitles(const AudioManagerResult& result, const char* what) {
  std::set<std::string> titles;
  for (const auto& section : result.audioManagerDataSection)
    EXPECT_TRUE(titles.insert(section->title()).second) << what << ": " << section->title();
}

TEST_P(SectionCoverageTest, EverySectionCoversExactlyTheRowsOfItsInitial) {
  const int64_t jazz = idOf("SELECT id FROM tblGenre WHERE name = 'Jazz'");
  const std::vector<std::pair<const char*, QueryItemArray>> filters = {
      {"all", {}},
      {"genre", filterOf({{QueryItemTypeGenreID, jazz}})},
      {"favorite", filterOf({{QueryItemTypeFavorite, true}})},
      {"folder", filterOf({{QueryItemTypeDirectory, "/m/3/"}})},
      {"hi-res", filterOf({{QueryItemTypeHighResolution, true}})},
  };
  for (const auto& [name, filter] : filters) {
    SCOPED_TRACE(name);
    const AudioManagerResult songList = songs->selectSongDataWithFilter(filter);
    expectSectionsFollowInitials(songList);
    expectDistinctTitles(songList, name);
    const AudioManagerResult albumList = albums->selectAlbumDataWithFilter(filter);
    expectSectionsFollowInitials(albumList);
    expectDistinctTitles(albumList, name);
  }
  // The whole list holds every song once.
  const auto ids = rowIDs(songs->selectSongDataWithFilter({}));
  EXPECT_EQ(ids.size(), 240u);
  // The count alone would miss one song listed twice in place of another; the set of ids catches
  // that.
  EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), 240u);
}

INSTANTIATE_TEST_SUITE_P(BothStringTables, SectionCoverageTest, ::testing::Values("en", "ja"));

}  // namespace
