// What a list shows for a row whose song is not read yet: its title alone. Not a song: it has
// no address, so nothing plays, loads or badges it; the row is drawn again once read.
#pragma once

#include <string>

#include "library/model/BaseMediaItem.h"

class RowStandInItem final : public BaseMediaItem {
 public:
  explicit RowStandInItem(std::string title) {
    setTitle(std::move(title));
    // Nothing to read: its tags are the song's, read with its row.
    setIsLoadedMetaData(true);
  }
};
