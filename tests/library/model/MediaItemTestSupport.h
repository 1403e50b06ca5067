// What the media-item tests share: every getter of an item rendered as text (so that one
// table row states what an item answers), FLAC files with tags for storage items, and
// media-server objects read from DIDL-Lite text.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/model/BaseMediaItem.h"
#include "didl/UPnPObject.h"

namespace mediatest {

// Getter name to value: texts quoted ('x'), absent values "nil", bools YES/NO, numbers in
// decimal, URLs as their text.
std::map<std::string, std::string> getters(const BaseMediaItem& item);

// Checks the listed getters (name, expected rendering) of the item.
void expectGetters(const BaseMediaItem& item, const std::vector<std::pair<std::string, std::string>>& expected,
                   const std::string& label);

// A FLAC file with stream info and Vorbis comments ("TITLE=..."), written to `path`.
void writeFlac(const std::filesystem::path& path, uint32_t rate, uint32_t bits, const std::vector<std::string>& comments,
               const std::vector<uint8_t>& picture = {});

// The first object ("item" or "container") of a DIDL-Lite document.
std::shared_ptr<const UPnPObject> firstObject(const std::string& didl);

}  // namespace mediatest
