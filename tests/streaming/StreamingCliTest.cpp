/*
 * Runs the built streaming-cli as a separate process against fakes of Spotify and Apple Music,
 * then checks the JSON it prints and the requests the fakes recorded. Each command goes through
 * run(), which points the tool at the fakes, feeds it the token file and adds its output to
 * outputs_. Sign-in state carries over from one run to the next within a test, so a test signs in
 * before it lists and signs out before it expects refusals.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "streaming/services/web/StreamingReply.h"
#include "support/TestSupport.h"

namespace {

class StreamingCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test goes on
    // without its token file.
    if (!std::filesystem::exists(testsupport::toolPath("streaming-cli")))
      GTEST_SKIP() << "streaming-cli was not built";
    tokenFile_ = testsupport::testHome() / "user-token.txt";
    testsupport::writeFile(tokenFile_, apple_.userToken() + "\n");
  }

  // Runs streaming-cli against the fakes; every output is kept to look for secrets afterwards.
  nlohmann::json run(const std::string& arguments, int expectedStatus = 0) {
    // The shell splits the arguments as they stand, so a caller must quote a text with spaces or
    // an ampersand itself, as 'rock & roll +1' is.
    const std::string flags = " --accounts '" + spotify_.accountsBase() + "' --client-id '" + spotify_.clientId() +
                              "' --server-url '" + apple_.serverUrl() + "' ";
    // The service is told from the text of the command. One that names neither, such as me or
    // signout, gets the Spotify base.
    const bool apple = arguments.find("applemusic") != std::string::npos;
    const std::string base = apple ? apple_.apiBase() : spotify_.baseUrl();
    // Only a hung tool reaches the guard.
    const std::string command = "(timeout -k 10 600 " + testsupport::toolPath("streaming-cli") + flags + "--base '" + base + "' " + arguments +
                                " < '" + tokenFile_.string() + "')";
    const testsupport::ToolRun result = testsupport::runTool(command);
    // Kept before the checks below, so the output of a failing run is searched for secrets too.
    outputs_ += result.out + result.err;
    EXPECT_EQ(result.status, expectedStatus) << arguments << "\n" << result.out << result.err;
    // With exceptions off, text that is no JSON gives a discarded value, which is not an object:
    // the check fails and the caller gets an empty object to go on with.
    nlohmann::json out = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_TRUE(out.is_object()) << arguments << "\n" << result.out << result.err;
    return out.is_object() ? out : nlohmann::json::object();
  }

  FakeSpotify spotify_;
  FakeAppleMusic apple_;
  std::filesystem::path tokenFile_;
  std::string outputs_;
};

TEST_F(StreamingCliTest, SignsInSearchesListsAndSignsOutPrintingNoSecret) {
  auto spotify = run("--follow signin spotify");
  EXPECT_EQ(spotify["signedIn"], true);
  EXPECT_EQ(spotify["country"], "JP");
  auto search = run("search spotify 'rock & roll +1'");
  EXPECT_EQ(search["albums"]["items"].size(), 50u);
  EXPECT_EQ(search["albums"]["items"][0]["name"], "rock & roll +1 0");
  EXPECT_EQ(search["tracks"]["dropped"], 7u);  // every 7th of 50 cannot be played

  EXPECT_EQ(run("signin applemusic")["storefront"], "jp");
  auto songs = run("library applemusic songs");
  ASSERT_EQ(songs["pages"].size(), 4u);
  // 80 songs at 25 a page make four pages: 25, 25, 25 and 5.
  size_t count = 0;
  for (const auto& page : songs["pages"]) count += page["items"].size();
  EXPECT_EQ(count, 80u);

  EXPECT_EQ(run("signout")["signedOut"], "all");
  auto refused = run("me", 1);
  EXPECT_TRUE(refused.contains("error"));

  for (const auto& request : spotify_.requests()) {
    // Seven characters are the length of "Bearer ", so the bare token is searched for, with or
    // without its scheme.
    if (auto auth = request.header("Authorization")) {
      EXPECT_EQ(outputs_.find(auth->substr(7)), std::string::npos);
    }
  }
  EXPECT_EQ(outputs_.find(apple_.userToken()), std::string::npos);
  EXPECT_EQ(outputs_.find("dev-1"), std::string::npos);
}

// A service whose "next" names the page just read again is not asked it again: the list ends
// there, as the program's lists do.
TEST_F(StreamingCliTest, ALibraryPageWhoseNextGoesNowhereNewEndsTheList) {
  ASSERT_EQ(run("signin applemusic")["storefront"], "jp");
  // The first reply names offset 25, which is new and is read; the second names 25 again and ends
  // the list. The third is there for a list that wrongly goes on.
  for (int n = 0; n < 3; ++n)
    apple_.scriptNext(fakehttp::Response::json(
        R"({"data": [], "next": "/v1/me/library/songs?offset=25", "meta": {"total": 80}})"));
  const auto songs = run("library applemusic songs");
  EXPECT_EQ(songs["pages"].size(), 2u) << songs.dump();
  size_t asked = 0;
  for (const auto& request : apple_.requests())
    if (request.path == "/v1/me/library/songs") ++asked;
  EXPECT_EQ(asked, 2u);
}

// After the sign-out, the commands of either service say that it is not signed in, and ask
// nothing of the service, nor of its token server.
TEST_F(StreamingCliTest, SignedOutCommandsSaySoAndAskNothing) {
  ASSERT_EQ(run("--follow signin spotify")["signedIn"], true);
  ASSERT_EQ(run("signin applemusic")["storefront"], "jp");
  ASSERT_EQ(run("signout")["signedOut"], "all");
  // Counted after the sign-out, so the requests of both sign-ins and of the sign-out itself are
  // already in the figures compared below.
  const size_t spotifyAsked = spotify_.requests().size(), appleAsked = apple_.requests().size();
  struct Case {
    const char* command;
    const char* service;
  };
  for (const Case& c : {Case{"me", "Spotify"}, Case{"search spotify beat", "Spotify"},
                        Case{"library spotify albums", "Spotify"}, Case{"library applemusic songs", "Apple Music"},
                        Case{"search applemusic beat", "Apple Music"}}) {
    SCOPED_TRACE(c.command);
    const auto out = run(c.command, 1);
    ASSERT_TRUE(out.contains("error")) << out.dump();
    EXPECT_EQ(out["error"]["code"], kStreamingErrorNotSignedIn);
    const std::string message = out["error"].value("message", "");
    // rfind from position 0 can match only at the start, so this is a prefix test; the message may
    // go on after the full stop.
    EXPECT_EQ(message.rfind(std::string("Not signed in to ") + c.service + ".", 0), 0u) << message;
  }
  EXPECT_EQ(spotify_.requests().size(), spotifyAsked);
  EXPECT_EQ(apple_.requests().size(), appleAsked);
}

}  // namespace
