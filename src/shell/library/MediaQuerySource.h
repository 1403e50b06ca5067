// The library query of each library source, made in one place: the Music-folder library for
// source 0, the imported files for source 1, an empty query for the sources that are browsed
// otherwise. Start-up also decides here which source the library tab opens on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class BaseMediaQuery;

namespace shell {

using MediaQueryMaker = std::function<std::unique_ptr<BaseMediaQuery>()>;

// Replaces the maker of a source (nullptr: the built-in one). Built in: source 0 an
// iTunesMediaQuery over the user's Music folder, source 1 a DocumentMediaQuery, every other
// source an empty BaseMediaQuery.
void registerMediaQueryMaker(int64_t deviceType, MediaQueryMaker maker);
std::unique_ptr<BaseMediaQuery> mediaQueryForDeviceType(int64_t deviceType);

// Whether a source's query finds any song.
bool deviceTypeHasSongs(int64_t deviceType);

// At launch the library tab's stored source is reset to the device music library (0), whatever
// the last run left. Writes "LibrarySelectedDeviceType" and returns the source.
int64_t resetLibrarySourceAtLaunch();

}  // namespace shell
