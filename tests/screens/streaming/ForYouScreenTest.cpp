// The second service's For You screen against the fake: the storefront's languages chosen for
// the requests, the recently played and recommendation sections with tiles read as the fake
// wrote them, a tile opening its track list, a section's position kept when the screen is
// opened again, and nothing to show said in words.

#include <QLabel>
#include <QListView>
#include <QScrollBar>

#include "StreamingFixture.h"
#include "platform/UserDefaults.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/ui/OvAppleMusicForYouViewController.h"
#include "ui/stores/Strings.h"

namespace {

using streamingscreens::StreamingScreenTest;
using streamingui::OvAppleMusicForYouViewController;

fakehttp::Response jsonAnswer(const std::string& body) {
  fakehttp::Response r;
  r.status = 200;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = body;
  return r;
}

TEST(ForYouLanguage, TheUsersLanguageIsAskedForOnlyWhereTheStorefrontOffersIt) {
  struct Case {
    const char* preferred;
    std::vector<std::string> supported;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"ja-JP", {"ja", "en-US"}, "ja"},
      {"ja", {"ja", "en-US"}, "ja"},
      {"en", {"ja", "en-US"}, "en-US"},
      {"fr", {"ja", "en-US"}, std::nullopt},
      {"en", {}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OvAppleMusicForYouViewController::requestLanguage(c.preferred, c.supported), c.expected) << c.preferred;
}

class ForYouScreen : public StreamingScreenTest {
 protected:
  OvAppleMusicForYouViewController* open() {
    shown = show(ViewTypeAppleMusicForYou, 6);
    auto* screen = qobject_cast<OvAppleMusicForYouViewController*>(shown.container->contentVC());
    EXPECT_NE(screen, nullptr);
    return screen;
  }
};

TEST_F(ForYouScreen, SectionsOfTilesOpenTheirTrackListsAndKeepTheirPlace) {
  auto* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->forYouCategoryArray().size() == 2; }));
  const QString recent = ui::Strings::ids("FOR_YOU_RECENTLY_PLAYED");
  EXPECT_EQ(screen->forYouCategoryArray(), (std::vector<QString>{recent, QStringLiteral("Made for You")}));
  ASSERT_EQ(screen->entriesOf(recent).size(), 5u);
  EXPECT_EQ(screen->entriesOf(recent).front().playListName, "Recent 0");
  EXPECT_EQ(screen->entriesOf(recent).front().type, "albums");
  EXPECT_FALSE(screen->errorLabel()->isVisible());
  for (const auto& request : apple.requests())
    if (request.path == "/v1/me/recent/played" || request.path == "/v1/me/recommendations") {
      EXPECT_TRUE(request.queryItems().count("l")) << request.target;
    }

  // Scrolled, left and opened again: the row is where it was.
  settle();
  QListView* row = screen->sectionView(0);
  ASSERT_NE(row, nullptr);
  ASSERT_GT(row->horizontalScrollBar()->maximum(), 40);
  row->horizontalScrollBar()->setValue(40);
  screen = open();
  ASSERT_TRUE(waitFor([&] { return screen->sectionView(0) != nullptr && screen->forYouCategoryArray().size() == 2; }));
  settle();
  EXPECT_EQ(screen->sectionView(0)->horizontalScrollBar()->value(), 40);

  screen->selectEntry(0, 2);
  settle();
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("spotifyAlbumID"), screen->entriesOf(recent)[2].playListID);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey("AlbumType"), "FromAppleSearchAlbum");
  auto* pushed = qobject_cast<shell::ListContainerViewController*>(shown.stack->screens().back());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->viewType(), ViewTypeSpotifyAlbumListDetailView);
  EXPECT_EQ(pushed->headerTitle(), QStringLiteral("Recent 2"));
  OvAppleMusicForYouViewController::contentOffsetDict().clear();
}

TEST_F(ForYouScreen, NothingPlayedAndNoRecommendationSaysTheListIsEmpty) {
  apple.scriptNext(jsonAnswer(R"({"data": [{"id": "jp", "attributes": {"supportedLanguageTags": ["ja", "en-US"]}}]})"));
  apple.scriptNext(jsonAnswer(R"({"data": []})"));
  // A group without contents is left out.
  apple.scriptNext(jsonAnswer(R"({"data": [{"id": "g", "attributes": {"title": {"stringForDisplay": "Empty"}}}]})"));
  auto* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->errorLabel()->isVisible(); }));
  EXPECT_EQ(screen->errorLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  EXPECT_EQ(screen->forYouCategoryArray(), (std::vector<QString>{ui::Strings::ids("FOR_YOU_RECENTLY_PLAYED")}));
}

// Recently played and the recommendations show the service's own title for "50001" as well as
// "40403"; the storefront keeps "50001" to the general network text.
TEST_F(ForYouScreen, TheServicesUnavailableTitleShowsWhereTheRequestAcceptsIt) {
  const std::string storefront = R"({"data": [{"id": "jp", "attributes": {"supportedLanguageTags": ["ja"]}}]})";
  const std::string recent = R"({"data": [{"id": "r1", "type": "albums", "attributes": {"name": "Recent"}}]})";
  struct Case {
    const char* name;
    int refusedStep;  // 0 storefront, 1 recently played, 2 recommendations
    const char* shownKey;  // null: the service's title
  };
  const Case cases[] = {
      {"recently played", 1, nullptr},
      {"recommendations", 2, nullptr},
      {"storefront", 0, "IDS_LBL_NETWORK_ERROR_RECONFIRM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusedStep > 0) apple.scriptNext(jsonAnswer(storefront));
    if (c.refusedStep > 1) apple.scriptNext(jsonAnswer(recent));
    apple.scriptNext(fakehttp::Response::json(
        R"({"errors": [{"id": "e", "code": "50001", "title": "Upstream Service Error", "status": "500"}]})", 500));
    auto* screen = open();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitFor([&] { return screen->errorLabel()->isVisible(); }));
    const QString expected = c.shownKey ? ui::Strings::ids(c.shownKey) : QStringLiteral("Upstream Service Error");
    EXPECT_EQ(screen->errorLabel()->text(), expected);
  }
}

TEST_F(ForYouScreen, AnUnknownResourceShowsTheServicesTitle) {
  apple.scriptNext(jsonAnswer(R"({"data": [{"id": "jp", "attributes": {"supportedLanguageTags": ["ja"]}}]})"));
  fakehttp::Response missing;
  missing.status = 404;
  missing.headers = {{"Content-Type", "application/json"}};
  missing.body = R"({"errors": [{"code": "40403", "title": "Resource Not Found", "status": "404"}]})";
  apple.scriptNext(missing);
  auto* screen = open();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->errorLabel()->isVisible(); }));
  EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("Resource Not Found"));
}

}  // namespace
