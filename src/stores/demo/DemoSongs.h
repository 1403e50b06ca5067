// The demo songs: one piece of music in five formats, from AAC at 44.1 kHz to DSD at 5.6 MHz,
// fetched from the maker's demo server into the imported-file library. Each file is stored in
// the library folder under a fixed hidden name of its own (".<UUID>.<extension>"), so a second
// download finds it there. The server's address is a setting (StoreSettings::demoBaseUrl); when
// it is not set there is nothing to download.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stores/demo/OvDemoItem.h"

namespace DemoSongs {

struct Entry {
  const char* displayNameKey;  // string-table key of the name shown
  const char* displaySize;
  int64_t fileSize;  // bytes
  uint32_t samplingRate;  // Hz
  int32_t bitCount;
  const char* path;  // on the demo server
  const char* fileName;  // in the library folder
};

inline constexpr Entry kEntries[] = {
    {"IDS_LBL_DEMO_MUSIC_AAC", "6.5MB", 6524434, 44100, 16, "/music/when/44.1_16.m4a",
     ".5D0C3A52-8E4B-4F7A-9C21-3B6E1F0A7D41.m4a"},
    {"IDS_LBL_DEMO_MUSIC_24BIT_48KHZ", "43.7MB", 43649596, 48000, 24, "/music/when/48_24.flac",
     ".A81F64C9-2D37-4B05-8E6A-C4F29B7013E2.flac"},
    {"IDS_LBL_DEMO_MUSIC_24BIT_192KHZ", "129.1MB", 129145973, 192000, 24, "/music/when/192_24.flac",
     ".3C9E07B4-6F12-4D8A-B5E3-0A7D92C41F68.flac"},
    {"IDS_LBL_DEMO_MUSIC_24BIT_384KHZ", "246.5MB", 246490512, 384000, 24, "/music/when/384_24.flac",
     ".E6274D1A-B09C-4C3F-97D8-5F1A3E8B2C07.flac"},
    {"IDS_LBL_DEMO_MUSIC_1BIT_5_8MHZ", "249.4MB", 249422113, 5644800, 1, "/music/when/5.6_1.dsf",
     ".71B5C2E8-4A96-4E0D-8B3F-D2069A5C7E14.dsf"},
};
inline constexpr size_t kCount = sizeof kEntries / sizeof kEntries[0];

// The five files in list order, their names localised; their addresses on `baseUrl` ("https://host",
// a trailing slash allowed). Empty when no address is given or it is not a web address.
std::vector<std::shared_ptr<OvDemoItem>> demoItems(const std::optional<std::string>& baseUrl);
// The same on the configured demo server.
std::vector<std::shared_ptr<OvDemoItem>> demoItems();

}  // namespace DemoSongs
