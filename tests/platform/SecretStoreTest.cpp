/*
 * Runs the secret store through its file, automatic and service-only backends. Values are written
 * through one instance and often read through a fresh one, so that they must have passed through
 * the file and not just memory. File modes, refused input, damaged or unwritable files and a
 * missing session bus are covered as well, the last by pointing the bus address at a dead socket
 * while the test runs.
 */
#include "platform/SecretStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "support/TestSupport.h"

using platform::SecretStore;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky, so
  // the result compares directly with 0600.
  return st.st_mode & 07777;
}

// Points the session bus at a socket nobody listens on, for the length of a test.
class ScopedDeadBus {
 public:
  ScopedDeadBus() {
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = value;
    const fs::path socket = testsupport::makeTempDir("bus") / "none";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
  }
  ~ScopedDeadBus() {
    if (previous_) ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

 private:
  // Empty when the variable was not set at all; the destructor then unsets it instead of leaving
  // an empty value.
  std::optional<std::string> previous_;
};

}  // namespace

TEST(SecretStoreTest, FileKeepsSecretsAcrossInstancesInPrivateFiles) {
  {
    // The inner scope ends this store before the next one opens, so `again` has to find the values
    // on disk.
    SecretStore store(SecretStore::Backend::File);
    EXPECT_EQ(store.get("mora.password"), std::nullopt);
    ASSERT_TRUE(store.set("mora.password", "s3cret & \"quoted\""));
    ASSERT_TRUE(store.set("ototoy.password", "other"));
    // A second set under the same key replaces the first value and leaves the other key alone.
    ASSERT_TRUE(store.set("mora.password", "changed"));
  }
  SecretStore again(SecretStore::Backend::File);
  EXPECT_EQ(again.get("mora.password"), "changed");
  EXPECT_EQ(again.get("ototoy.password"), "other");

  const fs::path file = platform::Paths::home() / "Private" / "Secrets.plist";
  EXPECT_EQ(again.filePath(), file);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
  // Nothing of it reaches the preferences or the served Documents folder.
  EXPECT_FALSE(fs::exists(platform::Paths::home() / "Preferences.plist"));
  EXPECT_TRUE(fs::is_empty(platform::Paths::documents()));

  ASSERT_TRUE(again.remove("mora.password"));
  EXPECT_TRUE(again.remove("mora.password")) << "removing an absent key succeeds";
  // Fresh stores show that the removal reached the file and took only the one key with it.
  EXPECT_EQ(SecretStore(SecretStore::Backend::File).get("mora.password"), std::nullopt);
  EXPECT_EQ(SecretStore(SecretStore::Backend::File).get("ototoy.password"), "other");
}

TEST(SecretStoreTest, EmptySecretIsKeptApartFromNoSecret) {
  SecretStore store(SecretStore::Backend::File);
  ASSERT_TRUE(store.set("k", ""));
  // An optional holding an empty string differs from nullopt, so a caller can tell a blank secret
  // from one never stored.
  EXPECT_EQ(store.get("k"), std::string());
}

TEST(SecretStoreTest, RefusesKeysAndSecretsItCannotKeep) {
  SecretStore store(SecretStore::Backend::File);
  struct Case {
    std::string key, secret;
  } cases[] = {{"", "x"}, {std::string("a\0b", 3), "x"}, {"k", std::string("p\0w", 3)}};
  for (const auto& c : cases) {
    platform::Error error;
    // The key's size labels the case, since the key itself may be empty or hold a zero byte: 0, 3
    // and 1 tell the three apart.
    EXPECT_FALSE(store.set(c.key, c.secret, &error)) << c.key.size();
    EXPECT_EQ(error.domain, SecretStore::kErrorDomain);
    EXPECT_EQ(error.code, SecretStore::kErrorInvalid);
    EXPECT_EQ(store.get(c.key), std::nullopt);
  }
  // Refusal comes before any writing, so not even an empty file is left.
  EXPECT_FALSE(fs::exists(store.filePath()));
}

TEST(SecretStoreTest, NarrowsAReadableFileAndReadsADamagedOneAsEmpty) {
  const fs::path file = testsupport::makeTempDir("secrets") / "Secrets.plist";
  // Written with mode 0644, readable by group and others, to give the store something to narrow.
  ASSERT_TRUE(platform::PropertyList::writeFile(platform::Value(platform::Dictionary{{"k", "v"}}), file,
                                                platform::PropertyList::Format::Binary, nullptr,
                                                fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read));
  SecretStore store(SecretStore::Backend::File, file);
  EXPECT_EQ(store.get("k"), "v");
  EXPECT_EQ(modeOf(file), 0600u);

  // Truncating keeps the file's mode and replaces its content. The damaged file then reads as
  // holding no secrets, and the next set writes a good one in its place.
  std::ofstream(file, std::ios::trunc) << "not a property list";
  EXPECT_EQ(store.get("k"), std::nullopt);
  ASSERT_TRUE(store.set("n", "w"));
  EXPECT_EQ(store.get("n"), "w");
  EXPECT_EQ(modeOf(file), 0600u);
}

TEST(SecretStoreTest, ReportsAFileItCannotWrite) {
  // A regular file stands where the store needs a folder, so the write fails even for root, which
  // permission bits would not stop.
  const fs::path blocker = testsupport::makeTempDir("blocked") / "file";
  std::ofstream(blocker) << "x";
  SecretStore store(SecretStore::Backend::File, blocker / "Secrets.plist");
  platform::Error error;
  EXPECT_FALSE(store.set("k", "v", &error));
  EXPECT_EQ(error.code, SecretStore::kErrorIO);
  EXPECT_EQ(store.get("k"), std::nullopt);
}

TEST(SecretStoreTest, WithoutAServiceAutomaticFallsBackToTheFileAndServiceOnlyFails) {
  // Declared ahead of the stores so that it outlives them: the old bus address returns only after
  // they are gone.
  ScopedDeadBus bus;
  EXPECT_FALSE(SecretStore::isServiceAvailable());

  SecretStore automatic(SecretStore::Backend::Automatic);
  ASSERT_TRUE(automatic.set("k", "v"));
  EXPECT_EQ(automatic.get("k"), "v");
  // A separate file store sees the value, which shows where the automatic one put it.
  EXPECT_EQ(SecretStore(SecretStore::Backend::File).get("k"), "v");
  ASSERT_TRUE(automatic.remove("k"));
  EXPECT_EQ(SecretStore(SecretStore::Backend::File).get("k"), std::nullopt);

  // This backend has no fallback: set fails with kErrorService, and the file stays without the
  // key, as the last check confirms.
  SecretStore serviceOnly(SecretStore::Backend::SecretService);
  platform::Error error;
  EXPECT_FALSE(serviceOnly.set("k", "v", &error));
  EXPECT_EQ(error.code, SecretStore::kErrorService);
  EXPECT_EQ(serviceOnly.get("k"), std::nullopt);
  EXPECT_EQ(SecretStore(SecretStore::Backend::File).get("k"), std::nullopt) << "no copy in the file";
}

TEST(SecretStoreTest, SharedStoreFollowsTheCurrentHome) {
  // The test environment asks for the file backend; the shared store then writes into this
  // test's home, wherever the previous test's was.
  ASSERT_TRUE(SecretStore::shared().set("shared.key", "v"));
  EXPECT_TRUE(fs::exists(platform::Paths::home() / "Private" / "Secrets.plist"));
  // Finding the value through a new file store shows that both resolve to the same file under the
  // current home.
  EXPECT_EQ(SecretStore(SecretStore::Backend::File).get("shared.key"), "v");
}
