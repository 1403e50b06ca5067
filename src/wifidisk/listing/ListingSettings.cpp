#include "wifidisk/listing/ListingSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

struct Key {
  const char* name;
  int ListingSettings::*field;
};

const std::vector<Key> kSortKeys = {{"sort_type", &ListingSettings::sort_type},
                                    {"sort_reverse", &ListingSettings::sort_reverse}};
const std::vector<Key> kHideKeys = {{"hide_type", &ListingSettings::hide_type}};

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

int readKeys(ListingSettings* settings, const std::string& path, const std::vector<Key>& keys) {
  if (settings == nullptr) {
    DM_ERROR("the para is null");
    return -1;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::ostringstream text;
  text << in.rdbuf();
  DmJson root = dm_json_parse(text.str());
  if (!root || !json_object_is_type(root.get(), json_type_object)) return -1;
  for (const Key& key : keys)
    if (auto value = dm_json_int(root.get(), key.name)) settings->*key.field = *value;
  return 0;
}

int writeKeys(const std::string& path, const ListingSettings* settings, const std::vector<Key>& keys) {
  if (settings == nullptr) {
    DM_ERROR("the para is null");
    return -1;
  }
  DmJson root(json_object_new_object());
  for (const Key& key : keys) json_object_object_add(root.get(), key.name, json_object_new_int(settings->*key.field));
  const std::string text = dm_json_plain(root.get());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    DM_ERROR("open error :%d", errno);
    return -1;
  }
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  const bool closed = ::close(fd) == 0;
  return written && closed ? 0 : -1;
}

int initModule(const std::string& kitDirectory, const char* fileName, ListingSettings& settings,
               const std::vector<Key>& keys) {
  const std::string path = kitDirectory + "/" + fileName;
  // The kit keeps its paths in 256-byte buffers; a longer one is refused rather than cut short.
  if (path.size() > kDmSettingsPathMax) {
    DM_ERROR("settings path of %zu bytes too long", path.size());
    return -1;
  }
  DM_DEBUG("%s_path = %s", fileName, path.c_str());
  if (fileExists(path)) {
    DM_DEBUG("the %s is exist", path.c_str());
    return readKeys(&settings, path, keys);
  }
  DM_DEBUG("the %s is not exist", path.c_str());
  for (const Key& key : keys) settings.*key.field = 0;
  return writeKeys(path, &settings, keys);
}

}  // namespace

int init_sort_module(const std::string& kitDirectory, ListingSettings& settings) {
  return initModule(kitDirectory, "sort.json", settings, kSortKeys);
}

int get_sort_info_from_path(ListingSettings* settings, const std::string& path) {
  return readKeys(settings, path, kSortKeys);
}

int set_sort_info_to_path(const std::string& path, const ListingSettings* settings) {
  return writeKeys(path, settings, kSortKeys);
}

int init_hide_module(const std::string& kitDirectory, ListingSettings& settings) {
  return initModule(kitDirectory, "hide.json", settings, kHideKeys);
}

int get_hide_info_from_path(ListingSettings* settings, const std::string& path) {
  return readKeys(settings, path, kHideKeys);
}

int set_hide_info_to_path(const std::string& path, const ListingSettings* settings) {
  return writeKeys(path, settings, kHideKeys);
}

bool is_sort_file_exist(const std::string& path) { return fileExists(path); }

bool is_hide_file_exist(const std::string& path) { return fileExists(path); }
