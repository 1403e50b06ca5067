/*
 * Loads and stores the sort and hide settings as small JSON objects, one file for each group. The
 * public init, get and set functions differ in the file name and key table they pass on;
 * initModule, readKeys and writeKeys do the work. At init an existing file is read into the
 * caller's settings, and a missing one is created with zeros. File access goes through
 * dm_read_state_file and dm_write_state_file, which bound the size read and set the permissions
 * written.
 */
#include "wifidisk/listing/ListingSettings.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/Error.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// Ties a JSON key to the int member it fills. Reading, writing and resetting walk the same table,
// so a new setting needs a member and one more row.
struct Key {
  const char* name;
  int ListingSettings::*field;
};

const std::vector<Key> kSortKeys = {{"sort_type", &ListingSettings::sort_type},
                                    {"sort_reverse", &ListingSettings::sort_reverse}};
const std::vector<Key> kHideKeys = {{"hide_type", &ListingSettings::hide_type}};

// symlink_status does not follow links, so a link counts as absent here and initModule goes on to
// write the defaults. A failed status query also gives false.
bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

// Returns 0 once the text parses to an object, even if none of the keys is in it. A key that
// yields no integer leaves its member as it was: if only "sort_type" is present, sort_reverse
// keeps its earlier value.
int readKeys(ListingSettings* settings, const std::string& path, const std::vector<Key>& keys) {
  if (settings == nullptr) {
    DM_ERROR("the para is null");
    return -1;
  }
  const std::optional<std::string> text = dm_read_state_file(path);
  if (!text) return -1;
  DmJson root = dm_json_parse(*text);
  if (!root || !json_object_is_type(root.get(), json_type_object)) return -1;
  for (const Key& key : keys)
    if (auto value = dm_json_int(root.get(), key.name)) settings->*key.field = *value;
  return 0;
}

// Builds the object from the table alone, so any other key in an existing file is gone after the
// write.
int writeKeys(const std::string& path, const ListingSettings* settings, const std::vector<Key>& keys) {
  if (settings == nullptr) {
    DM_ERROR("the para is null");
    return -1;
  }
  DmJson root(json_object_new_object());
  // json_object_object_add takes over the new integer, so it needs no release here.
  for (const Key& key : keys) json_object_object_add(root.get(), key.name, json_object_new_int(settings->*key.field));
  if (dm_write_state_file(path, dm_json_plain(root.get()), false)) return 0;
  DM_ERROR("open error :%d", errno);
  return -1;
}

int initModule(const std::string& kitDirectory, const char* fileName, const char* label, ListingSettings& settings,
               const std::vector<Key>& keys) {
  // Never the root folder's "/sort.json": a kit without a folder keeps its settings in memory.
  if (kitDirectory.empty()) return -1;
  // Either file name adds 10 bytes with its slash, so a directory of up to 245 bytes fits the
  // limit of 255.
  const std::string path = kitDirectory + "/" + fileName;
  // The kit keeps its paths in 256-byte buffers; a longer one is refused rather than cut short.
  if (path.size() > kDmSettingsPathMax) {
    DM_ERROR("settings path of %zu bytes too long", path.size());
    return -1;
  }
  DM_DEBUG("%s_path = %s", label, path.c_str());
  if (fileExists(path)) {
    DM_DEBUG("the %s is exist", path.c_str());
    return readKeys(&settings, path, keys);
  }
  DM_DEBUG("the %s is not exist", path.c_str());
  // Set before the write, so the caller has the defaults in memory even when writing fails and -1
  // comes back.
  for (const Key& key : keys) settings.*key.field = 0;
  return writeKeys(path, &settings, keys);
}

}  // namespace

std::optional<std::string> dm_read_state_file(const std::string& path) {
  const platform::RegularFileRead read = platform::readRegularFile(path, kDmStateFileMaxBytes, false);
  if (!read) {
    // A file that does not exist yet is an ordinary case and is not logged; other failures are.
    if (read.outcome != platform::RegularFileRead::Outcome::CannotOpen || read.errorNumber != ENOENT)
      DM_ERROR("%s %s", path.c_str(), read.reason().c_str());
    return std::nullopt;
  }
  return std::string(read.bytes.begin(), read.bytes.end());
}

bool dm_write_state_file(const std::string& path, const std::string& text, bool ownerOnly) {
  // A full disk leaves the file as it was rather than empty.
  platform::Error error;
  // Mode 0600 for the owner alone, otherwise 0644, which lets other users read the file.
  const auto mode = ownerOnly ? std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                              : std::filesystem::perms(0644);
  if (platform::PropertyList::writeBytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), path,
                                         &error, mode))
    return true;
  DM_ERROR("%s", error.description.c_str());
  return false;
}

int init_sort_module(const std::string& kitDirectory, ListingSettings& settings) {
  return initModule(kitDirectory, "sort.json", "sort", settings, kSortKeys);
}

// Unlike init_sort_module, this creates nothing: a missing file gives -1 and leaves the settings
// untouched.
int get_sort_info_from_path(ListingSettings* settings, const std::string& path) {
  return readKeys(settings, path, kSortKeys);
}

int set_sort_info_to_path(const std::string& path, const ListingSettings* settings) {
  return writeKeys(path, settings, kSortKeys);
}

int init_hide_module(const std::string& kitDirectory, ListingSettings& settings) {
  return initModule(kitDirectory, "hide.json", "hide", settings, kHideKeys);
}

int get_hide_info_from_path(ListingSettings* settings, const std::string& path) {
  return readKeys(settings, path, kHideKeys);
}

int set_hide_info_to_path(const std::string& path, const ListingSettings* settings) {
  return writeKeys(path, settings, kHideKeys);
}

bool is_sort_file_exist(const std::string& path) { return fileExists(path); }

bool is_hide_file_exist(const std::string& path) { return fileExists(path); }
