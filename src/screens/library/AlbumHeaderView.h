// The album at the top of an album screen: artwork, title, album artist, song count and total
// time, a shuffle button and, while songs are being chosen, a select-all button. It reports
// its two buttons to its delegate.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

class BaseMediaItem;
class QLabel;
class QPushButton;

namespace mediacell {
class MediaCellLoader;
}

namespace screens {

class AlbumHeaderView;

class AlbumHeaderViewDelegate {
 public:
  virtual ~AlbumHeaderViewDelegate() = default;
  virtual void albumHeaderViewPlayShuffle(AlbumHeaderView& view) = 0;
  virtual void albumHeaderViewSelectAll(AlbumHeaderView& view) {}
};

class AlbumHeaderView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 112;
  static constexpr int kArtworkSide = 96;

  // `loader` (not owned) loads the artwork; none shows the placeholder.
  explicit AlbumHeaderView(mediacell::MediaCellLoader* loader = nullptr, QWidget* parent = nullptr);

  static int height() { return kHeight; }
  void setMediaItem(std::shared_ptr<BaseMediaItem> item, uint64_t songCount, double totalPlaybackDuration);
  void setShuffleButtonHide(bool hide);
  // 0 no select button, 1 "select all", 2 "deselect all".
  void setSelectMode(int64_t mode);
  int64_t selectMode() const { return selectMode_; }
  void setDelegate(AlbumHeaderViewDelegate* delegate) { delegate_ = delegate; }
  AlbumHeaderViewDelegate* delegate() const { return delegate_; }
  // The album's index in a list of albums.
  void setTag(int64_t tag) { tag_ = tag; }
  int64_t tag() const { return tag_; }

  const std::shared_ptr<BaseMediaItem>& mediaItem() const { return item_; }
  QLabel* titleLabel() const { return titleLbl_; }
  QLabel* artistLabel() const { return artistLbl_; }
  QLabel* infoLabel() const { return infoLbl_; }
  QPushButton* shuffleButton() const { return shuffleBtn_; }
  QPushButton* selectButton() const { return selectBtn_; }

  void shuffle();
  void selectAction();

 private:
  void updateArtwork();

  mediacell::MediaCellLoader* loader_;
  std::shared_ptr<BaseMediaItem> item_;
  AlbumHeaderViewDelegate* delegate_ = nullptr;
  int64_t selectMode_ = 0;
  int64_t tag_ = 0;
  QLabel* artworkIV_;
  QLabel* titleLbl_;
  QLabel* artistLbl_;
  QLabel* infoLbl_;
  QPushButton* shuffleBtn_;
  QPushButton* selectBtn_;
};

}  // namespace screens
