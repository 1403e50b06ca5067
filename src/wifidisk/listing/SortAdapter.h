// Orders and filters a folder listing as the client shows it: folders first, then files, each
// group by the order setting (time, size or name key, ties by name) and in the direction
// "sort_reverse" gives; hidden entries only when "hide_type" is 1.
#pragma once

#include "wifidisk/listing/FileList.h"
#include "wifidisk/listing/ListingSettings.h"

// A new record with old's counts and its ordered, filtered copies of old's nodes; none when the
// device reported a "count" of 0. Otherwise the groups are sized by the nodes received, whatever
// "count" the device reported.
FileListRecord dm_file_sort_adapter(FileListRecord& old, int orderKind, const ListingSettings& settings);
// Negative when a goes before b in the sorted tables.
int dm_file_compare(const FileNode& a, const FileNode& b, const ListingSettings& settings);
