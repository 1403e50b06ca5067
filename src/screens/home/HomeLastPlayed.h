// The home screen's last played song: the record the play controller keeps for the next start
// (the item the last list started from in Documents/"data", that list's library source under
// "SelectedDeviceInfo", the list under "StartItemKey"), whether the home screen shows it, and
// the list to play again with its start item.
//
// The start item is found in the list by what identifies a song of its source: the asset URL
// for the music-folder library and the imported files (two songs may share a title), the
// track's id for the streaming services. The record is outside input: an item whose kind does
// not fit the stored source counts as no record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class BaseMediaItem;

namespace screens {

class HomeLastPlayed {
 public:
  using Item = std::shared_ptr<BaseMediaItem>;
  using ItemList = std::vector<Item>;

  struct StartList {
    ItemList items;
    Item startItem;  // none when the list no longer holds the recorded item
  };

  // Reads the record again (the home screen's getItem).
  void getItem();

  // The recorded item, when its kind fits the recorded source; else none.
  const Item& item() const { return item_; }
  int64_t source() const { return source_; }
  // Whether the home screen shows the song and its header: a record, a stored list, and a
  // source of the music folder or the imported files, or of a streaming service the user is
  // signed in to.
  bool isShown() const;

  // The recorded list and its start item; none when nothing is shown or the list cannot be read.
  std::optional<StartList> startList() const;

  // The first item of `list` that is the same song as `lastItem` for `source` (0 and 1: equal
  // asset URL; 5: equal track "id"; 6: equal "playParams"."id"); none for other sources, for
  // an item without that identity, or when no item has it.
  static Item findStartItem(const ItemList& list, const Item& lastItem, int64_t source);

 private:
  Item item_;
  int64_t source_ = -1;
  bool listStored_ = false;
};

}  // namespace screens
