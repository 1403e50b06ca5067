/*
 * Checks how the program's folders are chosen from the environment, with the filesystem as
 * witness. Each test sets or clears variables through scoped guards, then asks for a path and
 * often checks that the folder now exists, since asking for it creates it. The guards nest, and an
 * inner one gives way to the outer value when its block ends. Temporary folders stand in for the
 * user's own.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using platform::Paths;
using testsupport::ScopedEnv;

TEST(Paths, HomeFollowsOrvaloHomeAndDocumentsLiveInsideIt) {
  EXPECT_EQ(Paths::home(), testsupport::testHome());
  fs::path other = testsupport::testHome() / "other home";
  ScopedEnv env("ORVALO_HOME", other.c_str());
  EXPECT_EQ(Paths::home(), other);  // read again on every call
  EXPECT_TRUE(fs::is_directory(other));
  EXPECT_EQ(Paths::documents(), other / "Documents");
  EXPECT_TRUE(fs::is_directory(other / "Documents"));
}

TEST(Paths, HomeFallsBackToXdgDataHomeThenToTheUsersDataFolder) {
  fs::path data = testsupport::makeTempDir("xdg");
  fs::path user = testsupport::makeTempDir("user");
  // The tests run with this variable set, and it wins over the others, so it has to be cleared
  // before the fallbacks can show.
  ScopedEnv noHome("ORVALO_HOME", nullptr);
  ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
  ScopedEnv homeEnv("HOME", user.c_str());
  EXPECT_EQ(Paths::home(), data / "orvalo");
  EXPECT_TRUE(fs::is_directory(data / "orvalo"));
  {
    // A relative path counts as unset, and so does an empty one below.
    ScopedEnv relative("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(Paths::home(), user / ".local/share/orvalo");
  }
  {
    ScopedEnv empty("XDG_DATA_HOME", "");
    EXPECT_EQ(Paths::home(), user / ".local/share/orvalo");
  }
  // Empty counts as unset here too. The inner guards are gone, so the absolute data folder applies
  // again.
  ScopedEnv emptyHome("ORVALO_HOME", "");
  EXPECT_EQ(Paths::home(), data / "orvalo");
}

// The cache folder outlives a reboot; a home set by $ORVALO_HOME (every test's) keeps it inside.
TEST(Paths, CachesAreInsideOrvaloHomeElseTheUsersCacheFolder) {
  EXPECT_EQ(Paths::caches(), testsupport::testHome() / "Caches");
  EXPECT_TRUE(fs::is_directory(testsupport::testHome() / "Caches"));
  fs::path cache = testsupport::makeTempDir("xdg-cache");
  fs::path user = testsupport::makeTempDir("user");
  ScopedEnv noHome("ORVALO_HOME", nullptr);
  ScopedEnv homeEnv("HOME", user.c_str());
  struct Case {
    const char* xdgCacheHome;
    fs::path folder;
  };
  for (const Case& c : {Case{cache.c_str(), cache / "orvalo"}, Case{nullptr, user / ".cache/orvalo"},
                        Case{"", user / ".cache/orvalo"}, Case{"relative/cache", user / ".cache/orvalo"}}) {
    SCOPED_TRACE(c.xdgCacheHome ? c.xdgCacheHome : "unset");
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdgCacheHome);
    EXPECT_EQ(Paths::caches(), c.folder);
    // lstat does not follow links, so the check is on the folder itself and not on a link's
    // target.
    struct stat st {};
    ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(Paths, TemporaryIsAPrivateFolderOfThisUserUnderTmpdir) {
  fs::path tmp = testsupport::makeTempDir("tmp");
  ScopedEnv env("TMPDIR", tmp.c_str());
  fs::path dir = Paths::temporary();
  EXPECT_EQ(dir.parent_path(), tmp);
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second call accepts the folder the first one made and returns the same path.
  EXPECT_EQ(Paths::temporary(), dir);
}

TEST(Paths, TemporaryDoesNotFollowALinkPlantedAtItsName) {
  fs::path tmp = testsupport::makeTempDir("tmp");
  fs::path elsewhere = testsupport::makeTempDir("elsewhere");
  // Occupies the name made from the user's id, such as orvalo-1000 for id 1000, with a link to
  // another folder.
  fs::create_directory_symlink(elsewhere, tmp / ("orvalo-" + std::to_string(::getuid())));
  ScopedEnv env("TMPDIR", tmp.c_str());
  fs::path dir = Paths::temporary();
  ASSERT_FALSE(dir.empty());
  EXPECT_FALSE(fs::is_symlink(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(dir.parent_path(), tmp);
  // The choice is stable: with the link still tried first or already replaced, a later call gives
  // the same folder.
  EXPECT_EQ(Paths::temporary(), dir);
}

TEST(Paths, ResourcesComeFromTheEnvironmentOrTheSourceTree) {
  {
    ScopedEnv env("ORVALO_RESOURCES", nullptr);
    EXPECT_EQ(Paths::resources(), fs::path(testsupport::sourceDir()) / "resources");
  }
  ScopedEnv env("ORVALO_RESOURCES", "/opt/somewhere/resources");
  EXPECT_EQ(Paths::resources(), "/opt/somewhere/resources");
}

TEST(Paths, AnInstalledProgramFindsItsResourcesBesideItsBinFolder) {
  const fs::path prefix = testsupport::makeTempDir("installed-prefix");
  // The program file is not created; the lookup works from its path alone.
  const fs::path program = prefix / "bin" / "orvalo";
  // Nothing installed yet: no folder, so the source tree's stays in use.
  EXPECT_TRUE(Paths::installedResources(program).empty());
  fs::create_directories(prefix / "share" / "orvalo" / "resources");
  // Found from the program's path by going up out of bin and down into share/orvalo/resources.
  EXPECT_EQ(Paths::installedResources(program), prefix / "share" / "orvalo" / "resources");
  // A build tree's program (build/src/app/orvalo) has no such folder beside it.
  EXPECT_TRUE(Paths::installedResources(prefix / "build" / "src" / "app" / "orvalo").empty());
}
