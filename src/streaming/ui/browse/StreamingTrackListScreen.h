// The tracks of an album (view type 75, under a header row with the album's picture, names and
// "12 songs, 45:03") or of a playlist (view type 76). Spotify sends an album's tracks in one
// reply and a playlist's a page of 50 at a time as the last row comes into sight, leaving out
// the entries that cannot play; Apple Music pages of 100 are all read, following "next", before
// the list shows (at most kMaxApplePages, so a service that keeps naming pages cannot hold the
// screen). Apple Music reads the catalogue when the item came from a search, else the user's
// library. A row plays the whole list from its track. The item is the one handed over when the
// screen loaded, kept for its life; leaving the screen removes the hand-over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "streaming/ui/screens/StreamingListScreen.h"

namespace streamingui {

class StreamingTrackListScreen : public StreamingListScreen {
  Q_OBJECT
 public:
  static constexpr int kMaxApplePages = 200;

  StreamingTrackListScreen(bool album, QWidget* parent = nullptr);
  ~StreamingTrackListScreen() override;

  bool isAlbum() const { return album_; }
  const std::vector<Track>& tracks() const { return tracks_; }
  uint64_t offset() const { return offset_; }
  uint64_t total() const { return total_; }
  // Spotify playlist entries received, shown or not, and those left out.
  uint64_t received() const { return received_; }
  uint64_t leftOut() const { return received_ - tracks_.size(); }
  int requestsSent() const { return requestsSent_; }
  const QString& infoText() const { return infoText_; }
  const QString& albumName() const { return albumName_; }
  const QString& artistName() const { return artistName_; }

  void fetch();

  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;

 protected:
  void viewDidLoad() override;
  void willDisappear(bool animated) override;
  void requestNextPage() override { fetch(); }
  bool hasMorePages() const override { return more_; }
  int pagedItemCount() const override { return int(tracks_.size()) + (album_ && !tracks_.empty() ? 1 : 0); }

 private:
  void fetchSpotify();
  void fetchAppleMusicPage(int pageNumber);
  void show(size_t added);
  void updateInfoText();
  const char* idKey() const;

  bool album_;
  std::string itemID_;
  std::string itemType_;
  std::vector<Track> tracks_;
  QString albumName_, artistName_, image_, infoText_;
  double totalDurationMilliseconds_ = 0;
  uint64_t offset_ = 0;
  uint64_t total_ = 0;
  uint64_t received_ = 0;
  bool more_ = true;
  int requestsSent_ = 0;
};

}  // namespace streamingui

class OvSpotifyTrackListViewController final : public streamingui::StreamingTrackListScreen {
  Q_OBJECT
 public:
  explicit OvSpotifyTrackListViewController(QWidget* parent = nullptr) : StreamingTrackListScreen(true, parent) {}
};

class OvSpotifyPlayListSongListViewController final : public streamingui::StreamingTrackListScreen {
  Q_OBJECT
 public:
  explicit OvSpotifyPlayListSongListViewController(QWidget* parent = nullptr) : StreamingTrackListScreen(false, parent) {}
};
