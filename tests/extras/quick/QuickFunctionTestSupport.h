// What the quick-function tests share: a quick-function database in the test's own Documents
// folder, and a library whose songs and places the test lists by hand.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/quick/records/QuickFunctionLibrary.h"
#include "library/model/BaseMediaItem.h"
#include "platform/Paths.h"
#include "platform/Url.h"

namespace quicktest {

// Songs are the paths listed in `songs`; places are (view type, key) pairs listed in `places`.
struct FakeQuickLibrary : QuickFunctionLibrary {
  FakeQuickLibrary() { QuickFunctionLibrary::install(this); }
  ~FakeQuickLibrary() override { QuickFunctionLibrary::install(nullptr); }

  std::shared_ptr<BaseMediaItem> objectForValue(int64_t viewType, const std::string& value) override {
    auto found = places.find({viewType, value});
    return found == places.end() ? nullptr : found->second;
  }
  std::shared_ptr<BaseMediaItem> songForPath(const std::string& path, bool) override {
    if (!songs.count(path)) return nullptr;
    return song(path);
  }
  // A song whose file lies at Documents + `path`.
  static std::shared_ptr<BaseMediaItem> song(const std::string& path) {
    auto item = std::make_shared<BaseMediaItem>();
    item->setTitle(path);
    item->setAssetURL(platform::Url::fileUrl(platform::Paths::documents().string() + path));
    return item;
  }

  std::set<std::string> songs;
  std::map<std::pair<int64_t, std::string>, std::shared_ptr<BaseMediaItem>> places;
};

inline std::unique_ptr<QFDatabaseManager> openQuickDatabase() {
  std::filesystem::create_directories(platform::Paths::documents());
  return std::make_unique<QFDatabaseManager>(platform::Paths::documents(), QFDatabaseManager::templatePath());
}

}  // namespace quicktest
