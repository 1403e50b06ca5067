/*
 * Hands out a fresh query object for a source number and answers whether that source has songs. A
 * maker registered in the mutex-guarded map is asked first; without one, or when it returns null,
 * the built-in classes are used. The song check goes through the same lookup, apart from a
 * shortcut for an unregistered iTunes source.
 */
#include "shell/library/MediaQuerySource.h"

#include <map>
#include <mutex>

#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/UserDefaults.h"
#include "shell/vocabulary/ShellTypes.h"

namespace shell {
namespace {

std::mutex gMutex;
std::map<int64_t, MediaQueryMaker>& makers() {
  static std::map<int64_t, MediaQueryMaker> m;
  return m;
}

}  // namespace

void registerMediaQueryMaker(int64_t deviceType, MediaQueryMaker maker) {
  std::lock_guard lock(gMutex);
  if (maker)
    makers()[deviceType] = std::move(maker);
  else
    makers().erase(deviceType);
}

std::unique_ptr<BaseMediaQuery> mediaQueryForDeviceType(int64_t deviceType) {
  // The maker is copied under the lock but called after its release: gMutex is not recursive, so a
  // maker that registers or looks up a source itself would otherwise lock it twice on one thread.
  MediaQueryMaker maker;
  {
    std::lock_guard lock(gMutex);
    auto it = makers().find(deviceType);
    if (it != makers().end()) maker = it->second;
  }
  if (maker) {
    if (auto query = maker()) return query;
  }
  if (deviceType == DeviceTypeiTunes) return std::make_unique<iTunesMediaQuery>();
  if (deviceType == DeviceTypeDocument) return std::make_unique<DocumentMediaQuery>();
  return std::make_unique<BaseMediaQuery>();
}

bool deviceTypeHasSongs(int64_t deviceType) {
  bool registered = false;
  {
    // Released before mediaQueryForDeviceType, which takes the same mutex.
    std::lock_guard lock(gMutex);
    registered = makers().count(deviceType) > 0;
  }
  // The built-in libraries count their song rows instead of loading every song.
  if (!registered && deviceType == DeviceTypeiTunes)
    return DocumentMediaQuery(MusicFolderLibrary::sharedManager().database()).songFileExists();
  auto query = mediaQueryForDeviceType(deviceType);
  if (auto* document = dynamic_cast<DocumentMediaQuery*>(query.get())) return document->songFileExists();
  auto filter = BaseMediaQueryFilter::filter();
  return query->loadSongsWithFilter(*filter) && query->mediaItemCount() > 0;
}

int64_t resetLibrarySourceAtLaunch() {
  platform::UserDefaults::standard().setInteger(DeviceTypeiTunes, kLibrarySelectedDeviceTypeKey);
  return DeviceTypeiTunes;
}

}  // namespace shell
