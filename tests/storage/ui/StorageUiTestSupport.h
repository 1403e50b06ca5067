// Helpers of the storage screens' tests.
#pragma once

namespace storageuitest {

// Cancels the shared artwork loads and waits (a generous deadline) until none runs: they read
// through the test's volume, which ends with the test.
void finishArtworkLoads();

}  // namespace storageuitest
