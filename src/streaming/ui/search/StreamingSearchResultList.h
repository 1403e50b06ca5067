// The full result list of one search category for one streaming service, a page at a time:
// Spotify pages of 50 up to the offset 950 the service allows, Apple Music pages of 25 as long
// as a reply names a "next" page. The search text is the one the search screen stored. Albums
// and playlists show as tiles (and Spotify's artists); songs and Apple Music's artists as rows.
// A tile opens its album, playlist or artist screen; a song row plays the song. The offsets are
// kept while the screen lives, so a page is never asked for twice after a pushed screen closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "streaming/ui/screens/StreamingListScreen.h"

namespace streamingui {

enum class SearchResultKind { Albums, Songs, Artists, Playlists };

class StreamingSearchResultList : public StreamingListScreen {
  Q_OBJECT
 public:
  StreamingSearchResultList(SearchResultKind kind, QWidget* parent = nullptr);

  SearchResultKind kind() const { return kind_; }
  const std::string& searchText() const { return searchText_; }
  const std::vector<SpotifyPlayListModel>& records() const { return records_; }
  const std::vector<Track>& tracks() const { return tracks_; }
  // The offset of the next page of each service.
  uint64_t spotifyOffset() const { return spotifyOffset_; }
  uint64_t appleOffset() const { return appleOffset_; }
  uint64_t total() const { return total_; }
  // Spotify: elements received, kept or not; and those left out as not playable.
  uint64_t received() const { return received_; }
  uint64_t leftOut() const { return received_ - (kind_ == SearchResultKind::Songs ? tracks_.size() : records_.size()); }
  bool isFetchingMore() const { return more_; }
  bool isTileList() const;

  // Asks for the next page of the screen's service.
  void fetch();
  void didSelectTile(int index);

  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;

 protected:
  void viewDidLoad() override;
  void requestNextPage() override { fetch(); }
  bool hasMorePages() const override { return more_; }
  int pagedItemCount() const override;

 private:
  void fetchSpotify();
  void fetchAppleMusic();
  void showPage(size_t added);
  void openRecord(const SpotifyPlayListModel& record);

  SearchResultKind kind_;
  std::string searchText_;
  std::vector<SpotifyPlayListModel> records_;
  std::vector<Track> tracks_;
  uint64_t spotifyOffset_ = 0;
  uint64_t appleOffset_ = 0;
  uint64_t total_ = 0;
  uint64_t received_ = 0;
  bool more_ = true;
};

}  // namespace streamingui

class OvStreamingSearchAlbumListViewController final : public streamingui::StreamingSearchResultList {
  Q_OBJECT
 public:
  explicit OvStreamingSearchAlbumListViewController(QWidget* parent = nullptr)
      : StreamingSearchResultList(streamingui::SearchResultKind::Albums, parent) {}
};

class SpotifySearchSongListViewController final : public streamingui::StreamingSearchResultList {
  Q_OBJECT
 public:
  explicit SpotifySearchSongListViewController(QWidget* parent = nullptr)
      : StreamingSearchResultList(streamingui::SearchResultKind::Songs, parent) {}
};

class OvSpotifySearchArtistDetailViewController final : public streamingui::StreamingSearchResultList {
  Q_OBJECT
 public:
  explicit OvSpotifySearchArtistDetailViewController(QWidget* parent = nullptr)
      : StreamingSearchResultList(streamingui::SearchResultKind::Artists, parent) {}
};

class OvStreamingSearchedPlaylistListViewController final : public streamingui::StreamingSearchResultList {
  Q_OBJECT
 public:
  explicit OvStreamingSearchedPlaylistListViewController(QWidget* parent = nullptr)
      : StreamingSearchResultList(streamingui::SearchResultKind::Playlists, parent) {}
};
