/*
 * Drives the desktop sign-in from start to end against a fake accounts service and watches the one
 * file it leaves on disk. The manager writes a page holding the authorize address and hands its
 * path to a browser callback; the test reads the address back out of the page, lets a scripted
 * browser follow it and waits for the delegate's result. Further tests vary the folders named by
 * XDG_RUNTIME_DIR and TMPDIR to see where the page may go. The last test runs as a child process,
 * started by the one before it, so that a sign-in can be killed halfway.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/streaming/FakeSpotify.h"
#include "platform/Paths.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifyPkceSessionManager.h"
#include "streaming/services/spotify/SpotifySignInPage.h"
#include "support/ChildTest.h"
#include "support/TestSupport.h"
#include "StreamingTestSupport.h"

namespace {

using streamingtest::waitUntil;

// The address a sign-in page leads to, taken from its refresh as a browser takes it.
std::string addressIn(const std::string& page) {
  // Has to match the page's markup exactly. If it is not found the result is an empty address,
  // which the callers' checks then report.
  const std::string start = "http-equiv=\"refresh\" content=\"0;url=";
  const size_t at = page.find(start);
  if (at == std::string::npos) return {};
  const size_t end = page.find('"', at + start.size());
  std::string address = page.substr(at + start.size(), end - at - start.size());
  // The page holds the address as HTML text, where & is written &amp;. A browser undoes that
  // before its request, so "a=1&amp;b=2" has to become "a=1&b=2" here too.
  for (size_t amp; (amp = address.find("&amp;")) != std::string::npos;) address.replace(amp, 5, "&");
  return address;
}

// A query value of an address.
std::string valueIn(const std::string& address, const std::string& name) {
  // The "=" is part of the search, so code_challenge does not match a longer name such as
  // code_challenge_method.
  const size_t at = address.find(name + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 1;
  // For the last value there is no further "&": find gives npos, the length becomes larger than
  // what is left, and substr stops at the end of the address.
  return address.substr(start, address.find('&', start) - start);
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. A
// file that cannot be read by stat gives 0, which no expected mode equals.
mode_t modeOf(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The desktop sign-in against the fake accounts service, in a private runtime folder of the
// test's own.
class SpotifySignInPageTest : public ::testing::Test {
 protected:
  // Keeps the last result of each kind. Tests wait for one of the two to be filled and clear both
  // before using the fixture for another sign-in.
  struct Events final : SpotifySessionManagerDelegate {
    void sessionManagerDidInitiate(const SpotifySession& session) override { initiated = session; }
    void sessionManagerDidRenew(const SpotifySession&) override {}
    void sessionManagerDidFail(const platform::Error& error) override { failed = error; }
    std::optional<SpotifySession> initiated;
    std::optional<platform::Error> failed;
  };

  // The manager gets a plain pointer to events_, which belongs to the fixture and so outlives the
  // managers the tests hold as locals. Each test decides through openPage what happens to the
  // page.
  std::unique_ptr<SpotifyPkceSessionManager> make(const FakeSpotify& spotify,
                                                  std::function<bool(const std::filesystem::path&)> openPage) {
    SpotifyPkceSessionManager::Config config;
    config.accountsBase = spotify.accountsBase();
    config.clientId = spotify.clientId();
    config.openPage = std::move(openPage);
    config.now = date_.source();
    auto manager = std::make_unique<SpotifyPkceSessionManager>(std::move(config));
    manager->setDelegate(&events_);
    return manager;
  }

  // The page is accepted into the runtime folder just when its mode is private, so the mode is set
  // here and does not depend on how the folder was made.
  SpotifySignInPageTest() { ::chmod(runtime_.c_str(), 0700); }

  // Declared before runtimeEnv_, whose initializer uses this path; members are initialized in the
  // order of their declaration.
  const std::filesystem::path runtime_ = testsupport::makeTempDir("runtime");
  streamingtest::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.string()};
  streamingtest::TestDate date_;
  streamingtest::ScriptedBrowser browser_;
  Events events_;
};

// What the desktop's browser is started with, seen as every local user sees a command line: a
// stand-in xdg-open writes down its arguments.
TEST_F(SpotifySignInPageTest, TheBrowserGetsAPrivatePageThatLeadsToTheAddressAndGoesOnceSignedIn) {
  const auto bin = testsupport::makeTempDir("bin");
  const auto arguments = bin / "arguments";
  // The arguments go to a temporary name, one per line, and are then renamed into place. The test
  // waits for the file to exist, so it must never appear half written.
  testsupport::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '" +
                                               arguments.string() + "'\n");
  ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  streamingtest::ScopedEnv onPath("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

  FakeSpotify spotify;
  auto manager = make(spotify, OvSpotifyRemoteAccount::openInDesktopBrowser);
  manager->initiateSession(0);
  // The browser is a process of its own, so its start has to be waited for even though the page is
  // written by then.
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(arguments); }));
  ASSERT_FALSE(events_.failed) << events_.failed->description;
  const std::set<std::string> names = testsupport::namesIn(runtime_);
  ASSERT_EQ(names.size(), 1u);
  const auto page = runtime_ / *names.begin();
  // The whole file must be this one line; a second argument would have added another.
  EXPECT_EQ(testsupport::readFile(arguments), page.string() + "\n");
  EXPECT_EQ(modeOf(page), mode_t(0600));

  const std::string address = addressIn(testsupport::readFile(page));
  // Searching backwards from position 0 can match nowhere but at the start, so this tests for a
  // prefix.
  EXPECT_EQ(address.rfind(spotify.accountsBase() + "/authorize?", 0), 0u) << address;
  const std::string state = valueIn(address, "state"), challenge = valueIn(address, "code_challenge");
  ASSERT_FALSE(state.empty());
  ASSERT_FALSE(challenge.empty());
  // Both values were just found in the page, so their absence here shows that they travel in the
  // private file and not on the command line.
  EXPECT_EQ(testsupport::readFile(arguments).find(state), std::string::npos);
  EXPECT_EQ(testsupport::readFile(arguments).find(challenge), std::string::npos);

  // The browser follows the page; the sign-in ends and the page goes with it.
  browser_.open(address);
  EXPECT_EQ(browser_.landingStatus, 200);
  // Waits for either outcome, so a failed sign-in ends the wait at once. The message on the next
  // line is evaluated when its check fails, and then the error is sure to be there.
  ASSERT_TRUE(waitUntil([&] { return events_.initiated || events_.failed; }));
  EXPECT_TRUE(events_.initiated) << events_.failed->description;
  EXPECT_EQ(spotify.tokenGrants("authorization_code"), 1);
  // Checked without another wait: by the time the result can be seen, the page has to be gone.
  EXPECT_TRUE(testsupport::namesIn(runtime_).empty());
}

// However a sign-in ends, its page does not stay behind.
TEST_F(SpotifySignInPageTest, ThePageGoesWhenTheSignInFailsOrIsLeft) {
  struct Case {
    const char* name;
    bool denied, browserTakesIt;
    // Takes the manager's unique_ptr by reference so that a case can destroy it. The path is that
    // of the first page.
    std::function<void(std::unique_ptr<SpotifyPkceSessionManager>&, const std::filesystem::path& page)> end;
  };
  const Case cases[] = {
      {"the user declines", true, true,
       [&](auto&, const std::filesystem::path& page) {
         // The fake service was told to deny, so following the page brings the refusal back just
         // as a user's "no" would.
         browser_.open(addressIn(testsupport::readFile(page)));
         ASSERT_TRUE(waitUntil([&] { return events_.failed.has_value(); }));
         EXPECT_EQ(events_.failed->code, kSpotifySessionDenied);
       }},
      {"no browser takes the page", false, false,
       [&](auto&, const std::filesystem::path&) {
         // Nothing opens the address here. The callback's false alone ends the sign-in, with an
         // error code of its own.
         ASSERT_TRUE(waitUntil([&] { return events_.failed.has_value(); }));
         EXPECT_EQ(events_.failed->code, kSpotifySessionBrowser);
       }},
      {"a new sign-in replaces it", false, true,
       [&](auto& manager, const std::filesystem::path& page) {
         // The first page must be gone when this call returns, so exactly one file is left. The
         // manager is then destroyed to end the second sign-in, or its page would fail the check
         // after the case.
         manager->initiateSession(0);
         EXPECT_FALSE(std::filesystem::exists(page));
         EXPECT_EQ(testsupport::namesIn(runtime_).size(), 1u);  // the new sign-in's own
         manager.reset();
       }},
      {"the program ends during the sign-in", false, true, [&](auto& manager, const std::filesystem::path&) { manager.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An error left from the case before would satisfy the next wait at once and hide what this
    // sign-in does.
    events_ = {};
    FakeSpotify::Options options;
    options.denySignIn = c.denied;
    FakeSpotify spotify(options);
    std::vector<std::filesystem::path> pages;
    auto manager = make(spotify, [&](const std::filesystem::path& page) {
      pages.push_back(page);
      return c.browserTakesIt;
    });
    manager->initiateSession(0);
    // No wait is needed: the page is written and handed to the callback before initiateSession
    // returns.
    ASSERT_EQ(pages.size(), 1u);
    // A copy and not a reference, because the second sign-in's push_back may move the list's
    // storage.
    const std::filesystem::path page = pages[0];  // a new sign-in adds to the list
    EXPECT_EQ(page.parent_path(), runtime_);
    c.end(manager, page);
    EXPECT_TRUE(testsupport::namesIn(runtime_).empty());
  }
}

// The page goes into the runtime folder only when that is a folder of the user's own that nobody
// else can enter; anywhere else another user could replace it before the browser reads it.
TEST_F(SpotifySignInPageTest, ThePageGoesIntoTheRuntimeFolderOnlyWhenItIsPrivate) {
  const auto tmp = testsupport::makeTempDir("tmp");
  streamingtest::ScopedEnv tmpEnv("TMPDIR", tmp.string());
  // Where the page goes when the runtime folder is refused: a folder under TMPDIR with the user's
  // id in its name.
  const auto temporary = tmp / ("orvalo-" + std::to_string(::getuid()));
  struct Case {
    const char* name;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& base)> runtime;  // none: unset
    bool used;
  };
  // Makes a function that creates a folder of the given mode. The mode is set by a separate chmod
  // because the one given at creation is cut down by the umask.
  auto folder = [](mode_t mode) {
    return [mode](const std::filesystem::path& base) {
      std::filesystem::create_directory(base / "runtime");
      ::chmod((base / "runtime").c_str(), mode);
      return std::optional(base / "runtime");
    };
  };
  const Case cases[] = {
      {"private", folder(0700), true},
      {"world-writable, not sticky", folder(0777), false},
      {"world-writable and sticky", folder(01777), false},
      {"readable by others", folder(0755), false},
      {"a link to a private folder",
       [&](const std::filesystem::path& base) {
         // The target is the fixture's own private folder, which would be accepted under its own
         // name, so it is the link itself that is refused. The check at the end of the loop shows
         // that nothing was written through it.
         std::filesystem::create_symlink(runtime_, base / "link");
         return std::optional(base / "link");
       },
       false},
      {"a file",
       [](const std::filesystem::path& base) {
         testsupport::writeFile(base / "file", "");
         return std::optional(base / "file");
       },
       false},
      {"unset", [](const std::filesystem::path&) { return std::optional<std::filesystem::path>(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto runtime = c.runtime(testsupport::makeTempDir(c.name));
    streamingtest::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr);
    // Starts as true so that the check below proves create() cleared it.
    bool unwritable = true;
    const auto page = SpotifySignInPage::create("https://accounts.test/authorize?state=s", &unwritable);
    ASSERT_TRUE(page);
    EXPECT_FALSE(unwritable);
    // A refused runtime folder is no error: the page still gets written, with the same 0600 mode,
    // one choice further on.
    EXPECT_EQ(page->path().parent_path(), c.used ? *runtime : temporary);
    EXPECT_EQ(modeOf(page->path()), mode_t(0600));
    EXPECT_TRUE(testsupport::namesIn(runtime_).empty());
  }
  // Another user's folder, though private to them.
  if (::getuid() == 0) {
    // Root could write into this folder despite its mode, so what has to refuse it is the check of
    // its owner.
    const auto theirs = testsupport::makeTempDir("theirs");
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    streamingtest::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", theirs.string());
    const auto page = SpotifySignInPage::create("https://accounts.test/authorize?state=s");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->path().parent_path(), temporary);
  }
}

// A folder others cannot enter is no help when a folder above it lets another user rename it away
// and put their own, with their page, in its place: neither the runtime folder nor the temporary
// folder there takes the page, the private folder in /tmp does.
TEST_F(SpotifySignInPageTest, NoPageGoesWhereAnotherUserCouldRenameAFolderAbove) {
  struct Case {
    const char* name;
    mode_t parent, grandparent;
    uid_t owner;  // of the parent
    bool used;
  };
  const uid_t us = ::getuid();
  // Who may rename an entry depends on the folder that holds it. With 0777 anyone can move
  // "runtime" out of "shared", and with 0777 one level higher they can move "shared" itself. The
  // sticky bit limits renaming to the owners, so 01777 is accepted.
  std::vector<Case> cases = {
      {"world-writable, not sticky", 0777, 0755, us, false},
      {"group-writable, not sticky", 0770, 0755, us, false},
      {"world-writable, not sticky, two levels up", 0755, 0777, us, false},
      {"world-writable and sticky", 01777, 0755, us, true},
      {"the user's own, others may not write", 0755, 0755, us, true},
  };
  // Only root can give a folder to another user.
  if (us == 0) cases.push_back({"another user's", 0755, 0755, 65534, false});
  // The last choice when both configured folders are refused. It must exist for the expectations
  // below to mean anything.
  const std::filesystem::path fallback = platform::Paths::temporaryIn("/tmp");
  ASSERT_FALSE(fallback.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto grandparent = testsupport::makeTempDir(std::string("reach-") + c.name);
    const auto parent = grandparent / "shared";
    // Both lie under the same parent, so one set of modes puts the runtime folder and the
    // temporary folder to the same test.
    const auto runtime = parent / "runtime", tmp = parent / "tmp";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(tmp);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(parent.c_str(), c.parent), 0);
    ASSERT_EQ(::chmod(grandparent.c_str(), c.grandparent), 0);
    if (c.owner != us) {
      ASSERT_EQ(::chown(parent.c_str(), c.owner, c.owner), 0);
    }
    const auto temporary = tmp / ("orvalo-" + std::to_string(us));
    struct Case2 {
      const char* name;
      std::optional<std::filesystem::path> runtime;
      std::filesystem::path whenUsed;
    };
    // In the second round the runtime variable is unset, which makes TMPDIR the first choice. With
    // a parent of 0777 both rounds end in the folder under /tmp; with 01777 each uses its own.
    for (const Case2& where : {Case2{"runtime folder", runtime, runtime}, Case2{"temporary folder", std::nullopt, temporary}}) {
      SCOPED_TRACE(where.name);
      streamingtest::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", where.runtime ? where.runtime->c_str() : nullptr);
      streamingtest::ScopedEnv tmpEnv("TMPDIR", tmp.string());
      bool unwritable = true;
      const auto page = SpotifySignInPage::create("https://accounts.test/authorize?state=s", &unwritable);
      ASSERT_TRUE(page);
      EXPECT_FALSE(unwritable);
      EXPECT_EQ(page->path().parent_path(), c.used ? where.whenUsed : fallback);
      EXPECT_EQ(modeOf(page->path()), mode_t(0600));
    }
    ::chmod(parent.c_str(), 0755);
    ::chmod(grandparent.c_str(), 0755);
  }
}

// With no folder to take the page the sign-in says so, and writes nothing anywhere else.
TEST_F(SpotifySignInPageTest, WithoutAFolderForThePageTheSignInSaysSo) {
  ASSERT_EQ(::chmod(runtime_.c_str(), 0777), 0);  // refused
  // A plain file as TMPDIR: no folder can be created below it, so the second choice fails as well.
  const auto notAFolder = testsupport::makeTempDir("tmp") / "file";
  testsupport::writeFile(notAFolder, "");
  streamingtest::ScopedEnv tmpEnv("TMPDIR", notAFolder.string());
  const auto working = testsupport::makeTempDir("working");
  const auto before = std::filesystem::current_path();
  // A page written under a relative path would land in the working directory, so that is made an
  // empty folder whose contents can be checked.
  std::filesystem::current_path(working);

  FakeSpotify spotify;
  std::vector<std::filesystem::path> pages;
  auto manager = make(spotify, [&](const std::filesystem::path& page) {
    pages.push_back(page);
    return true;
  });
  manager->initiateSession(0);
  // Kept in a variable and asserted two lines on, because an ASSERT returns from the test and
  // would leave the whole process in the wrong working directory.
  const bool failed = waitUntil([&] { return events_.failed.has_value(); });
  std::filesystem::current_path(before);
  ASSERT_TRUE(failed);
  EXPECT_EQ(events_.failed->code, kSpotifySessionPage);
  EXPECT_NE(events_.failed->description.find("Could not write the sign-in page"), std::string::npos)
      << events_.failed->description;
  // The browser callback must not be called when there is no page to show.
  EXPECT_TRUE(pages.empty());
  EXPECT_TRUE(testsupport::namesIn(working).empty());
  EXPECT_TRUE(testsupport::namesIn(runtime_).empty());
}

// Tells the child which part to play: "starts" creates the shared manager, another value writes a
// page and gets killed. When it is unset the child test skips itself, as in a normal run of all
// tests.
constexpr const char* kChildVariable = "ORVALO_SIGN_IN_PAGE_CHILD";

// A program killed during a sign-in leaves its page; the next start removes it, and only pages
// that no running sign-in holds.
TEST_F(SpotifySignInPageTest, APageAKilledSignInLeftGoesAtTheNextStart) {
  const auto tmp = testsupport::makeTempDir("tmp");
  streamingtest::ScopedEnv tmpEnv("TMPDIR", tmp.string());
  const auto temporary = tmp / ("orvalo-" + std::to_string(::getuid()));
  // Made ahead of the program, with the private mode it expects, so that a leftover page can be
  // planted here.
  std::filesystem::create_directories(temporary);
  ::chmod(temporary.c_str(), 0700);

  const testsupport::ChildEnd killed = testsupport::runTestInChild(
      "SpotifySignInPageChild.Runs", {std::string(kChildVariable) + "=killed during the sign-in"});
  // A child ended by a signal is reported as 128 plus the signal's number, so SIGKILL, 9, gives
  // 137. Any other status means it never reached the kill.
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.output;
  const std::set<std::string> left = testsupport::namesIn(runtime_);
  ASSERT_EQ(left.size(), 1u) << killed.output;
  // The child printed its page's path, which ties the file left behind to that very sign-in.
  EXPECT_NE(killed.output.find((runtime_ / *left.begin()).string()), std::string::npos) << killed.output;
  // One left in the temporary folder too, and files of other names beside them.
  testsupport::writeFile(temporary / "orvalo-sign-in-Ab12Cd.html", "<html></html>");
  testsupport::writeFile(runtime_ / "orvalo-watch.sock", "");
  // Begins like a page but does not end like one, so a cleanup that went by the prefix alone would
  // wrongly take it.
  testsupport::writeFile(temporary / "orvalo-sign-in-notes.txt", "");
  // This process's sign-in in progress.
  const auto live = SpotifySignInPage::create("https://accounts.test/authorize?state=live");
  ASSERT_TRUE(live);

  const testsupport::ChildEnd started =
      testsupport::runTestInChild("SpotifySignInPageChild.Runs", {std::string(kChildVariable) + "=starts"});
  ASSERT_EQ(started.status, 0) << started.output;
  EXPECT_FALSE(testsupport::hasSanitizerReport(started.output)) << started.output;
  // The live page is named by the same scheme as the killed one and belongs to the same user. It
  // stays because this process still holds it, which the child has to detect from outside.
  EXPECT_EQ(testsupport::namesIn(runtime_), (std::set<std::string>{live->path().filename().string(), "orvalo-watch.sock"}));
  EXPECT_EQ(testsupport::namesIn(temporary), std::set<std::string>{"orvalo-sign-in-notes.txt"});
}

// Run by the test above in a process of its own: a sign-in's page written and the process killed
// before it could remove it, or the program's start.
TEST(SpotifySignInPageChild, Runs) {
  const char* role = std::getenv(kChildVariable);
  if (!role) GTEST_SKIP() << "only runs as the child of SpotifySignInPageTest.APageAKilledSignInLeft...";
  if (std::string(role) == "starts") {
    // Creating the shared manager is all the start that is needed: the parent finds the leftover
    // pages gone after it.
    ASSERT_TRUE(OvSpotifyRemoteManager::sharedManager());
    return;
  }
  const auto page = SpotifySignInPage::create("https://accounts.test/authorize?state=killed");
  ASSERT_TRUE(page);
  // Printed and flushed before the kill, because SIGKILL discards buffered output. It also runs no
  // destructors, so the page stays on disk for the parent to find.
  std::printf("page %s\n", page->path().c_str());
  std::fflush(stdout);
  ::raise(SIGKILL);
}

}  // namespace
