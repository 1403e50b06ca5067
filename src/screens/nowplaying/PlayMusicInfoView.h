// The panel the now-playing screen shows in place of the artwork: the song's format, album,
// artist, title, bit depth, rate and file size, the output device and rate, and the lyrics
// when the song has them. The screen feeds it; it rebuilds its rows when a fed value changes,
// loads the song's file metadata when it is missing, and a tap anywhere asks the screen to
// flip back to the artwork. A value cut to the row's width shows whole in the row's tooltip.
#pragma once

#include <QFont>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "ui/table/TableDataSource.h"

class BaseMediaItem;
class MusicPlayManager;
class PlayMusicInfoView;

namespace ui {
class TableView;
}

class PlayMusicInfoViewDelegate {
 public:
  virtual ~PlayMusicInfoViewDelegate() = default;
  virtual void playMusicInfoViewDidSelect(PlayMusicInfoView& view) {}
};

// A titled row or section: a section's value is its rows.
struct TitleAndValueObject {
  std::string title;  // a string-table key, or a text shown as it is
  std::string value;
  std::vector<TitleAndValueObject> rows;
  bool valueIsKey = false;  // the value is a string-table key (song texts never are)
};

class PlayMusicInfoView : public QWidget, public ui::TableDataSource {
  Q_OBJECT
 public:
  static constexpr int kInfoCellHeight = 30;
  static constexpr int kHeaderHeight = 20;
  // The wide layout: rows with the 18/12 larger margins, the first heading and the others.
  static constexpr int kWideInfoCellHeight = 45;
  static constexpr int kWideFirstHeaderHeight = 44;
  static constexpr int kWideHeaderHeight = 114;
  // A song row's height in the layout now shown.
  static int infoCellHeight();

  explicit PlayMusicInfoView(MusicPlayManager& manager, QWidget* parent = nullptr);
  ~PlayMusicInfoView() override;

  void setDelegate(PlayMusicInfoViewDelegate* delegate) { delegate_ = delegate; }
  const std::shared_ptr<BaseMediaItem>& mediaItem() const { return mediaItem_; }
  void setMediaItem(std::shared_ptr<BaseMediaItem> item);
  void setAudioFormatType(int32_t type);
  void setInputSamplingRate(uint32_t rate);
  void setBitCount(uint32_t bits);
  void setOutputSamplingRate(uint32_t rate);
  void setDeviceName(const std::string& name);
  void setDeviceDacName(const std::string& name);
  uint32_t outputSamplingRate() const { return outputSamplingRate_; }

  void reloadData();
  const std::vector<TitleAndValueObject>& dataSource() const { return dataSource_; }
  // How many times the rows were built (a fed value that did not change builds nothing).
  uint64_t dataSourceGeneration() const { return generation_; }
  uint64_t metadataIdentifier() const { return metadataIdentifier_; }
  ui::TableView* oTableView() const { return table_; }

  // The lyrics row's height at the panel's width.
  int lyricsRowHeight() const;
  // How many times the lyrics were laid out to find that height.
  uint64_t lyricsLayoutCount() const { return lyricsLayouts_; }

  // Table data source.
  int numberOfSections() const override { return int(dataSource_.size()); }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int section) const override;
  QString headerTitle(int section) const override;
  void didSelectRow(ui::IndexPath) override { didSelectGesture(); }

  void didSelectGesture();
  // The row's title and whole value when either is cut at the point of the list's viewport; ""
  // where nothing is cut.
  QString wholeTextAt(QPoint viewportPos) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void loadMediaItemMetadata();
  void updateDataSource();
  void registerLyricsRenderer();
  std::string currentLyrics() const;

  MusicPlayManager& manager_;
  PlayMusicInfoViewDelegate* delegate_ = nullptr;
  std::shared_ptr<BaseMediaItem> mediaItem_;
  int32_t audioFormatType_ = 0;
  uint32_t inputSamplingRate_ = 0;
  uint32_t bitCount_ = 0;
  uint32_t outputSamplingRate_ = 0;
  std::string deviceName_;
  std::string deviceDacName_;
  std::vector<TitleAndValueObject> dataSource_;
  uint64_t generation_ = 0;
  uint64_t metadataIdentifier_ = 0;
  // The last lyrics height found, for its text and wrap width.
  mutable std::string laidOutLyrics_;
  mutable int laidOutLyricsWidth_ = -1;
  mutable QFont laidOutLyricsFont_;
  mutable int laidOutLyricsHeight_ = 0;
  mutable uint64_t lyricsLayouts_ = 0;
  ui::TableView* table_;
  std::optional<QPoint> pressedAt_;
  platform::ObserverToken metadataObserver_;
  platform::ObserverToken formFactorObserver_;
};
