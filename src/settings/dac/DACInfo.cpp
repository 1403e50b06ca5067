#include "settings/dac/DACInfo.h"

#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace {

std::string rowProblem(size_t index, const std::string& what) { return "row " + std::to_string(index) + ": " + what; }

}  // namespace

std::filesystem::path DACInfo::tablePath() { return platform::Paths::resources() / kResourceName; }

std::unique_ptr<DACInfo> DACInfo::DACInfoWithModelName(std::string_view modelName) {
  return DACInfoWithModelName(modelName, tablePath());
}

std::unique_ptr<DACInfo> DACInfo::DACInfoWithModelName(std::string_view modelName,
                                                       const std::filesystem::path& tablePath) {
  // Read on every call: lookups are rare (device changes, dialogs) and the file may change.
  const auto table = readTable(tablePath);
  if (!table) return nullptr;
  const platform::Dictionary* row = matchingRow(*table, modelName);
  return row ? std::make_unique<DACInfo>(*row) : nullptr;
}

std::optional<DACTable> DACInfo::readTable(const std::filesystem::path& path, platform::Error* error) {
  platform::Error readError;
  const auto root = platform::PropertyList::readFile(path, &readError);
  if (!root) {
    if (error) *error = platform::Error{kErrorDomain, kErrorUnreadable, readError.description, {}};
    return std::nullopt;
  }
  if (!root->isArray()) {
    if (error) *error = platform::Error{kErrorDomain, kErrorNotATable, "the DAC table is not an array", {}};
    return std::nullopt;
  }
  return tableFromValue(*root);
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
  return tableFromValue(*root);
}

DACTable DACInfo::tableFromValue(const platform::Value& root) {
  DACTable table;
  if (!root.isArray()) return table;
  const auto& entries = root.arrayValue();
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (!entry.isDictionary()) {
      table.rejectedRows.push_back(rowProblem(i, "not a dictionary"));
      continue;
    }
    const auto& row = entry.dictionaryValue();
    std::string badKey;
    for (const auto& [key, value] : row) {
      if (!value.isString()) {
        badKey = key;
        break;
      }
    }
    if (!badKey.empty()) {
      table.rejectedRows.push_back(rowProblem(i, "\"" + badKey + "\" is not a string"));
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
  if (name && !name->empty()) return name;
  return modelName();
}

std::optional<std::string> DACInfo::text(const char* key) const {
  const auto it = info_.find(key);
  if (it == info_.end() || !it->second.isString()) return std::nullopt;
  return it->second.stringValue();
}
