// The two client-side listing settings: the order ("sort.json": "sort_type" 0 time, 1 size,
// 2 name key, "sort_reverse") and whether hidden entries are listed ("hide.json": "hide_type" 1).
// Each is loaded at service start from the kit directory, or written there with its defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

constexpr size_t kDmSettingsPathMax = 255;
// The kit writes each of its state files (these settings, the session) in well under a kilobyte:
// a larger one is none of them, and is never read or copied whole.
constexpr uint64_t kDmStateFileMaxBytes = 64 * 1024;

// A state file of the kit directory: read only when it is a regular file (never through a link,
// never waiting on a FIFO) of at most kDmStateFileMaxBytes; written whole or not at all, replacing
// whatever stands at the name (a link included) and never writing through it.
std::optional<std::string> dm_read_state_file(const std::string& path);
bool dm_write_state_file(const std::string& path, const std::string& text, bool ownerOnly);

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
