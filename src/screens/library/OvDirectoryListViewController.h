// The imported files as the folder tree of Documents: one screen per folder, its sub-folders
// among the songs stored directly in it, in the song list's sections (a folder in the section
// of its name's index key, ahead of that section's songs). A folder opens the next folder
// screen, in every selection mode; a song plays the folder's own songs from that song, or is
// ticked while songs are chosen. Song rows are the song list's; folder rows are never
// edited or ticked. Every appearance reads the folder again.
#pragma once

#include "screens/library/OvMusicListViewController.h"

class DirectoryItemData;

namespace screens {

class OvDirectoryListViewController : public OvMusicListViewController {
  Q_OBJECT
 public:
  explicit OvDirectoryListViewController(QWidget* parent = nullptr);

  // The folder entry a row's item stands for; null for a song.
  static std::shared_ptr<const DirectoryItemData> folderOf(const Item& mediaItem);
  // The filter of one folder's screen: its Documents-relative path followed by "/".
  static std::shared_ptr<BaseMediaQueryFilter> folderFilter(const std::string& relativePath);

  // Rebuilds a stored location's folder screen (a quick function replays these).
  shell::ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType, Item mediaItem) override;

 protected:
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override;
  QString identifierForCellAtIndexPath(ui::IndexPath path) const override;
  void updateDataSource() override;
  void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem) override;
  void didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) override;
  std::vector<ui::EditAction> editActionsForItem(ui::IndexPath path, const Item& mediaItem) const override;
  void commitEditActionForItem(ui::IndexPath path, int actionIndex, const Item& mediaItem) override;
  void viewDidLoad() override;

 private:
  bool showsShuffleRowBelow() const;
};

}  // namespace screens
