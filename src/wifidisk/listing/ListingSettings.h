// The two client-side listing settings: the order ("sort.json": "sort_type" 0 time, 1 size,
// 2 name key, "sort_reverse") and whether hidden entries are listed ("hide.json": "hide_type" 1).
// Each is loaded at service start from the kit directory, or written there with its defaults.
#pragma once

#include <string>

constexpr size_t kDmSettingsPathMax = 255;

struct ListingSettings {
  int sort_type = 0;
  int sort_reverse = 0;
  int hide_type = 0;
};

int init_sort_module(const std::string& kitDirectory, ListingSettings& settings);
int get_sort_info_from_path(ListingSettings* settings, const std::string& path);
int set_sort_info_to_path(const std::string& path, const ListingSettings* settings);
int init_hide_module(const std::string& kitDirectory, ListingSettings& settings);
int get_hide_info_from_path(ListingSettings* settings, const std::string& path);
int set_hide_info_to_path(const std::string& path, const ListingSettings* settings);
bool is_sort_file_exist(const std::string& path);
bool is_hide_file_exist(const std::string& path);
