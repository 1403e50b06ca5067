// The user's equaliser preset file (Documents/.UserEqualizer.db), which anyone with access to the
// Documents folder can replace: any bytes load as a list of presets or none, never a crash. Every
// preset gives settings; a preset saved again from its settings has exactly the bands of integer
// frequency that the settings held, and the whole list survives a write and a reload.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "settings/presets/EqualizerManager.h"

namespace fs = std::filesystem;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

const fs::path& documents() {
  // Never destroyed, so that the removal at exit can still name it.
  static const fs::path& folder = *[] {
    std::string pattern = (fs::temp_directory_path() / "eqpresets-fuzz-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(documents(), ec);
    });
    return new fs::path(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = documents() / EqualizerManager::kUserFileName;
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));

  EqualizerManager store(documents() / "no-fixed-presets.plist", documents());
  const int64_t rows = store.getRowCountInSection(EqualizerManager::kUserSection);
  require(rows == static_cast<int64_t>(store.userSettingList().size()));
  require(store.sectionCount() == (rows > 0 ? 1 : 0));
  require(store.getNameWithIndexPath({1, rows}).empty());
  require(store.getSettingsWithIndexPath({1, rows}) == nullptr);

  for (int64_t row = 0; row < rows && row < 64; ++row) {
    store.getNameWithIndexPath({1, row});
    const auto settings = store.getSettingsWithIndexPath({1, row});
    require(settings != nullptr && !settings->equalizerName());
    std::set<std::string> keys;
    for (const auto& band : settings->bandData()) {
      require(band->gain() >= -12.0f && band->gain() <= 12.0f);
      const float frequency = std::trunc(band->frequency());
      if (std::isfinite(frequency) && frequency >= -2147483648.0f && frequency < 2147483648.0f)
        keys.insert(std::to_string(static_cast<int>(frequency)));
    }
    const platform::Dictionary again = EqualizerManager::settingsToDictionary(*settings, "again");
    std::set<std::string> savedKeys;
    for (const auto& [key, value] : again)
      if (key != "name" && key != "gain" && key != "revalance") savedKeys.insert(key);
    require(savedKeys == keys);
  }

  if (store.writeToFile()) {
    EqualizerManager reloaded(documents() / "no-fixed-presets.plist", documents());
    require(reloaded.getRowCountInSection(EqualizerManager::kUserSection) == rows);
  }
  return 0;
}
