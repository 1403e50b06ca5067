// An artist's albums as tiles (view type 74), a page at a time as the last tile comes into
// sight. Spotify lists a release once per name (a re-release of the same name is one tile, and
// still counts for the paging); Apple Music reads the catalogue when the artist came from a
// search ("ArtistType" "FromArtistSearch"), else the user's library. A tile opens the album.
// The artist is the one handed over when the screen loaded, kept for its life.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "streaming/ui/screens/StreamingListScreen.h"

class OvSpotifyAlbumListViewController final : public streamingui::StreamingListScreen {
  Q_OBJECT
 public:
  explicit OvSpotifyAlbumListViewController(QWidget* parent = nullptr);
  ~OvSpotifyAlbumListViewController() override;

  const std::vector<SpotifyPlayListModel>& artistAlbumListMutableArray() const { return albums_; }
  uint64_t artistAlbumOffset() const { return offset_; }
  uint64_t artistAlbumListTotal() const { return total_; }
  // Spotify albums received, shown or not.
  uint64_t artistAllAlbumCount() const { return received_; }

  void fetch();
  void didSelectTile(int index);

 protected:
  void viewDidLoad() override;
  void requestNextPage() override { fetch(); }
  bool hasMorePages() const override { return more_; }
  int pagedItemCount() const override { return int(albums_.size()); }

 private:
  void show(size_t added);

  std::string artistID_;
  std::string artistType_;
  std::vector<SpotifyPlayListModel> albums_;
  std::set<std::string> artistAlbumNameArray_;
  uint64_t offset_ = 0;
  uint64_t total_ = 0;
  uint64_t received_ = 0;
  bool more_ = true;
};
