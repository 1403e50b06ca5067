/*
 * Looks a key up in a JSON table chosen by language, reading the table on first use and keeping it
 * by file path. A lookup takes gMutex twice, once to settle the language and once to find the
 * table, and releases it in between; the mutex is not recursive, so neither step may run with it
 * already held. A loaded table is not changed afterwards, so the text itself is read without the
 * lock.
 */
#include "platform/LocalizedString.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/Paths.h"

namespace platform {
namespace {

using Table = std::unordered_map<std::string, std::string>;

std::mutex gMutex;
std::string gLanguageOverride;                                  // guarded by gMutex
std::map<std::string, std::shared_ptr<const Table>> gTables;    // by file path; guarded by gMutex
std::set<std::string> gUnreadTables;                            // told once each; guarded by gMutex

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string languageFromEnvironment() {
  // Entries match by prefix and other languages are skipped: "fr:ja_JP:en" gives "ja". A list with
  // neither language falls through to the locale variables.
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string_view rest(list);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (startsWith(entry, "ja")) return "ja";
      if (startsWith(entry, "en")) return "en";
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  // The first non-empty variable decides, even when it names another language: LC_ALL=C with
  // LANG=ja_JP.UTF-8 gives "en".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return startsWith(value, "ja") ? "ja" : "en";
  }
  return "en";
}

// None when the table could not be read: that is not kept, so a later call (once files can be
// opened again, say) reads it after all. Called under gMutex.
std::shared_ptr<const Table> loadTable(const std::filesystem::path& path) {
  auto table = std::make_shared<Table>();
  std::ifstream in(path);
  if (!in) {
    if (gUnreadTables.insert(path.string()).second)
      std::fprintf(stderr, "localizedString: no string table %s\n", path.c_str());
    return nullptr;
  }
  // With exceptions off, a parse failure yields a discarded value, which is_object() rejects just
  // as it does arrays and scalars.
  nlohmann::json json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    if (gUnreadTables.insert(path.string()).second)
      std::fprintf(stderr, "localizedString: %s is not a JSON object\n", path.c_str());
    return nullptr;
  }
  // Entries that are not strings are left out, so looking one up gives back its key.
  for (const auto& [key, text] : json.items())
    if (text.is_string()) table->emplace(key, text.get<std::string>());
  return table;
}

std::shared_ptr<const Table> tableAt(const std::filesystem::path& path) {
  // Held across the file read, so threads asking for the same new table at once read it a single
  // time.
  std::lock_guard lock(gMutex);
  if (const auto it = gTables.find(path.string()); it != gTables.end()) return it->second;
  auto table = loadTable(path);
  if (table) gTables[path.string()] = table;
  return table;
}

}  // namespace

std::string preferredLanguage() {
  {
    std::lock_guard lock(gMutex);
    if (!gLanguageOverride.empty()) return gLanguageOverride;
  }
  return languageFromEnvironment();
}

void setPreferredLanguage(std::string language) {
  std::lock_guard lock(gMutex);
  if (language.empty())
    gLanguageOverride.clear();
  else
    gLanguageOverride = startsWith(language, "ja") ? "ja" : "en";
}

std::string localizedString(std::string_view key, std::string_view table) {
  std::filesystem::path path = Paths::resources() / "strings" / preferredLanguage() /
                               (std::string(table) + ".json");
  std::shared_ptr<const Table> texts = tableAt(path);
  if (!texts) return std::string(key);
  auto it = texts->find(std::string(key));
  return it == texts->end() ? std::string(key) : it->second;
}

}  // namespace platform
