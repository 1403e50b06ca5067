/*
 * Finds the row of a DAC model in a property-list table by the longest prefix of the device's
 * name. A lookup reads the file, parses it unless the cached copy has the same path and stamp,
 * drops malformed rows, and builds a DACInfo from the best match. The cache is a single slot
 * shared by the whole process and guarded by one mutex, so reading a second path replaces the
 * first.
 */
#include "settings/dac/DACInfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

namespace {

std::string rowProblem(size_t index, const std::string& what) { return "row " + std::to_string(index) + ": " + what; }

platform::Error unreadable(const std::filesystem::path& path, const std::string& why) {
  return {DACInfo::kErrorDomain, DACInfo::kErrorUnreadable, "the DAC table " + path.string() + " " + why, {}};
}

// What tells one version of the file from another.
struct FileStamp {
  // Device and inode tell a replaced file from the old one even at equal size and time; size and
  // modification time catch an edit in place.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

// The last table read, kept while its file stays the same.
struct CachedTable {
  std::filesystem::path path;
  FileStamp stamp;
  // Empty when the parse failed; error then holds the reason.
  std::optional<DACTable> table;
  platform::Error error;
};

std::mutex& cacheMutex() {
  static std::mutex mutex;
  return mutex;
}

// To be used only with cacheMutex() held.
std::optional<CachedTable>& cache() {
  static std::optional<CachedTable> cached;
  return cached;
}

}  // namespace

std::filesystem::path DACInfo::tablePath() { return platform::Paths::resources() / kResourceName; }

std::unique_ptr<DACInfo> DACInfo::DACInfoWithModelName(std::string_view modelName) {
  return DACInfoWithModelName(modelName, tablePath());
}

std::unique_ptr<DACInfo> DACInfo::DACInfoWithModelName(std::string_view modelName,
                                                       const std::filesystem::path& tablePath) {
  // Read on every call: lookups are rare (device changes, dialogs) and the file may change.
  const auto table = readTable(tablePath);
  // Null stands for an unreadable table as well as for an unmatched model; readTable's error
  // argument tells them apart.
  if (!table) return nullptr;
  const platform::Dictionary* row = matchingRow(*table, modelName);
  return row ? std::make_unique<DACInfo>(*row) : nullptr;
}

std::optional<DACTable> DACInfo::readTable(const std::filesystem::path& path, platform::Error* error) {
  const platform::RegularFileRead read = platform::readRegularFile(path, kMaxTableBytes);
  // A failed read leaves the cache alone, so the last table is still there if the same file
  // becomes readable again.
  if (!read) {
    if (error) *error = unreadable(path, read.reason());
    return std::nullopt;
  }
  const struct stat& st = read.status;
  const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  // Held through the parse and until the returned table is copied, so another thread can't replace
  // the slot halfway.
  const std::lock_guard<std::mutex> lock(cacheMutex());
  // Parsed again only when the file changed: now-playing looks models up several times per track.
  if (!cache() || cache()->path != path || !(cache()->stamp == stamp)) {
    platform::Error parseError;
    auto table = parseTable(std::span<const uint8_t>(read.bytes.data(), read.bytes.size()), &parseError);
    // A failed parse is stored too: the broken file is not parsed again until its stamp changes,
    // and later calls report the same error.
    cache() = CachedTable{path, stamp, std::move(table), parseError};
  }
  if (!cache()->table && error) *error = cache()->error;
  return cache()->table;
}

std::optional<DACTable> DACInfo::parseTable(std::span<const uint8_t> bytes, platform::Error* error) {
  platform::Error parseError;
  const auto root = platform::PropertyList::parse(bytes, &parseError);
  if (!root) {
    if (error) *error = platform::Error{kErrorDomain, kErrorUnreadable, parseError.description, {}};
    return std::nullopt;
  }
  if (!root->isArray()) {
    if (error) *error = platform::Error{kErrorDomain, kErrorNotATable, "the DAC table is not an array", {}};
    return std::nullopt;
  }
  // Bad rows do not fail the table: an array without one usable row gives an empty table, not
  // nullopt.
  return tableFromValue(*root);
}

DACTable DACInfo::tableFromValue(const platform::Value& root) {
  DACTable table;
  if (!root.isArray()) return table;
  const auto& entries = root.arrayValue();
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (!entry.isDictionary()) {
      // The index counts the entries of the array from 0, rejected ones included, so it points to
      // the place in the file.
      table.rejectedRows.push_back(rowProblem(i, "not a dictionary"));
      continue;
    }
    const auto& row = entry.dictionaryValue();
    // The key itself may be empty (libplist reads a key of a NUL byte as "").
    const auto bad = std::find_if(row.begin(), row.end(), [](const auto& entry) { return !entry.second.isString(); });
    // One value that is not a string rejects the whole row, whichever key it belongs to.
    if (bad != row.end()) {
      table.rejectedRows.push_back(rowProblem(i, "\"" + bad->first + "\" is not a string"));
      continue;
    }
    const auto model = row.find(kModelKey);
    // An empty prefix would match every device.
    if (model == row.end() || model->second.stringValue().empty()) {
      table.rejectedRows.push_back(rowProblem(i, "no \"Model\""));
      continue;
    }
    table.rows.push_back(row);
  }
  return table;
}

// The result points into the given table and is valid only as long as that table lives and its
// rows stay unchanged. For "ABC-1", the rows "AB" and "ABC" both match and "ABC" wins with 3
// characters over 2, in either order. The comparison is case-sensitive.
const platform::Dictionary* DACInfo::matchingRow(const DACTable& table, std::string_view modelName) {
  const platform::Dictionary* best = nullptr;
  size_t bestLength = 0;
  for (const auto& row : table.rows) {
    const auto model = row.find(kModelKey);
    if (model == row.end() || !model->second.isString()) continue;
    const std::string& prefix = model->second.stringValue();
    if (prefix.empty() || !modelName.starts_with(prefix)) continue;
    // Strictly longer only: of equally long matches the earlier row stays.
    if (!best || prefix.size() > bestLength) {
      best = &row;
      bestLength = prefix.size();
    }
  }
  return best;
}

std::optional<std::string> DACInfo::modelName2() const {
  auto name = text(kModel2Key);
  // An empty second name counts as missing and falls back to the model name.
  if (name && !name->empty()) return name;
  return modelName();
}

std::optional<std::string> DACInfo::text(const char* key) const {
  const auto it = info_.find(key);
  // A missing key and a value of another type both give nullopt, while an empty string is returned
  // as it is.
  if (it == info_.end() || !it->second.isString()) return std::nullopt;
  return it->second.stringValue();
}
