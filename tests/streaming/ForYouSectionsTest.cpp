// The For You readers: an entry without an artist shows its curator, artwork sized for the
// tiles, a recommendation group without contents is no section, and elements that are not
// objects are left out.
#include <gtest/gtest.h>

#include "streaming/services/web/ForYouSections.h"
#include "streaming/services/web/StreamingReply.h"

namespace {

// Text that does not parse is reported as a failure, and the test goes on with a default value
// instead of reading an empty optional.
platform::Value json(const std::string& text) {
  auto value = StreamingReply::parseJson(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(platform::Value());
}

TEST(ForYouSections, RecommendationGroupsWithContentsBecomeSectionsOfTheirEntries) {
  const auto reply = json(R"({"data": [
      {"id": "g1", "attributes": {"title": {"stringForDisplay": "Made for You"}},
       "relationships": {"contents": {"data": [
          {"id": "pl.1", "type": "playlists", "attributes": {"name": "Mix", "curatorName": "Editors",
           "artwork": {"url": "https://a.example/{w}x{h}bb.jpg"}}},
          "not an object",
          {"id": "al.2", "type": "albums", "attributes": {"name": "Harbour", "artistName": "Quiet Hours",
           "curatorName": "ignored"}}]}}},
      {"id": "g2", "attributes": {"title": {"stringForDisplay": "No contents"}}},
      {"id": "g3", "attributes": {"title": {"stringForDisplay": "Empty"}}, "relationships": {"contents": {"data": []}}}]})");
  const auto sections = ForYouSections::recommendations(reply);
  // Three groups give two sections: g2 has no contents at all and is dropped, while g3 has a
  // contents list that is merely empty and stays. An ASSERT, because the lines below index into
  // the list.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].title, "Made for You");
  // The first group lists three elements, and the bare string between the two objects is skipped.
  ASSERT_EQ(sections[0].entries.size(), 2u);
  const auto& playlist = sections[0].entries[0];
  EXPECT_EQ(playlist.playListArtistName, "Editors") << "no artist: the curator";
  // Both placeholders in the address, {w} and {h}, are filled with 1500.
  EXPECT_EQ(playlist.playListImage, "https://a.example/1500x1500bb.jpg");
  EXPECT_EQ(playlist.type, "playlists");
  // This entry names an artist and a curator; the artist wins.
  EXPECT_EQ(sections[0].entries[1].playListArtistName, "Quiet Hours");
  EXPECT_EQ(sections[1].title, "Empty");
  EXPECT_TRUE(sections[1].entries.empty());
}

TEST(ForYouSections, StorefrontLanguagesAreReadFromItsFirstElement) {
  // The number 3 among the tags is skipped and the order of the strings is kept.
  EXPECT_EQ(ForYouSections::supportedLanguages(json(R"({"data": [{"attributes": {"supportedLanguageTags": ["ja", 3, "en-US"]}}]})")),
            (std::vector<std::string>{"ja", "en-US"}));
  // A storefront list without elements, and below it a reply that is no object, both give an empty
  // list rather than an error.
  EXPECT_TRUE(ForYouSections::supportedLanguages(json(R"({"data": []})")).empty());
  EXPECT_TRUE(ForYouSections::supportedLanguages(json(R"("a string reply")")).empty());
}

}  // namespace
