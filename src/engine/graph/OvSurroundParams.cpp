/*
 * Fills the record's name field and views it in place, so a view lasts only as long as its record.
 */
#include "engine/graph/OvSurroundParams.h"

#include <algorithm>
#include <cstring>

void OvSurroundParams::setName(std::string_view text) {
    std::memset(name, 0, kNameBytes);
    std::memcpy(name, text.data(), std::min(text.size(), kNameBytes - 1));
}

std::string_view OvSurroundParams::nameView() const {
    return std::string_view(name, strnlen(name, kNameBytes));
}
