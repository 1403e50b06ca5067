// The storage suite's screens run in one offscreen Qt application with instant animations and
// the English strings.
#include "ui/QtTestEnvironment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_storage_tests", {.instantAnimations = true, .english = true}));

}  // namespace

#include "library/loading/ArtworkImageCacheManager.h"
#include "platform/RunLoop.h"
#include "StorageUiTestSupport.h"

namespace storageuitest {

void finishArtworkLoads() {
  auto& artwork = ArtworkImageCacheManager::sharedManager().operationQueue();
  artwork.cancelAllOperations();
  platform::RunLoop::main().runUntil([&] { return artwork.operationCount() == 0; }, std::chrono::seconds(60));
}

}  // namespace storageuitest
