// The secret store on a live session bus where no secret service runs (a desktop without a
// keyring, a headless machine): the automatic store must fall back to its file at once.
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

using platform::SecretStore;

TEST(SecretStoreBusTest, ABusWithoutASecretServiceFallsBackToTheFile) {
  if (!std::getenv("ORVALO_PRIVATE_SESSION_BUS"))
    GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  EXPECT_FALSE(SecretStore::isServiceAvailable());
  SecretStore store;
  ASSERT_TRUE(store.set("store.password", "pw"));
  EXPECT_EQ(store.get("store.password"), "pw");
  EXPECT_EQ(SecretStore(SecretStore::Backend::File).get("store.password"), "pw");
  EXPECT_TRUE(store.remove("store.password"));
  EXPECT_EQ(store.get("store.password"), std::nullopt);
}
