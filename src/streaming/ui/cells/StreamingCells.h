// The cells of the streaming screens as the screens fill them: a category row with its arrow, a
// song row (track, artist line, badges, duration or the playing mark, artwork from an address),
// the album header of an album's tracks, a grid tile of an album, playlist or artist, and the
// media song row of the home screen's and library lists' streaming sections. Each is a value a
// list keeps per row and its renderer paints (StreamingCellRenderers.h); the setters are the
// ones the screens call, so what a row shows is decided here and tested without painting.
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class SpotifySongListModel;

class BaseMediaItem;

// One-line row with a disclosure arrow.
struct SpotifySearchCellTableViewCell {
  static constexpr int kHeight = 40;
  QString title;
  bool arrowHidden = false;
  double fontSize = 15;

  void setCellInformation(const QString& text, bool hideArrow, double fontPointSize);
};

// Song, artist and search rows.
struct SpotifySongListCell {
  static constexpr int kHeight = 54;
  QString trackLabel;
  QString artistLabel;
  QString formatLabel;
  QString samplingLabel;
  QString durationLabel;
  QString trackNumber;
  // The artwork's address and the picture shown while it loads or when it has none.
  QString imageUrl;
  QString placeholder = QStringLiteral("noimage_l");
  bool trackImageHidden = false;
  bool artistViewHidden = false;
  int trackViewTop = 0;
  // The level meter shows in place of the duration while the row's song plays.
  bool meterShown = false;
  bool durationHidden = false;
  // The last row of a section draws a line at its bottom.
  bool bottomLine = false;

  void setSpotifyMusicPlaying(bool playing);
  // The first argument is not read (the rows pass their item); images load for sources 5 and 6.
  void setCellInformation(const QString& unused, const QString& duration, const QString& artist, const QString& format,
                          const QString& track, int64_t deviceType, const QString& imageUrlString);
};

// The header row of an album's tracks.
struct SpotifyAlbumCell {
  static constexpr int kHeight = 120;
  QString albumImage;
  QString albumTitle;
  QString albumArtistName;
  QString albumInfoLabel;
};

// A grid tile: the name on up to two lines, the artist on one.
struct SpotifyPlayListCustomCell {
  QString spotifyPlayListCellLabel;
  QString spotifyArtistNameLabel;
  QString spotifyPlayListImage;
  QString placeholder = QStringLiteral("noimage_l");

  // What the grid's tile shows under its picture: "name" or "name\nartist".
  QString caption() const;
};

// The media song row of the streaming sections of the home screen and the library lists.
struct StreamingSongCell {
  static constexpr int kHeight = 60;
  std::shared_ptr<BaseMediaItem> item;
  QString oNoLbl;
  bool numberShown = false;
  bool artworkShown = true;
  QString oPlaybackSecondLbl;
  QString oTitleLbl;
  QString oArtistLbl;
  QString oFormatLbl;
  QString oSamplingLbl;
  bool titleDimmed = false;
  bool hiResBadges = false;
  QString favoriteImage;
  int favoriteWidth = 0;
  bool checkOn = false;
  bool checkBox = false;
  bool checkEnabled = true;
  bool arrowHidden = false;
  bool artistHidden = false;
  bool indexTitlesHidden = true;
  bool playing = false;
  bool highlighted = false;

  void setMediaItem(const std::shared_ptr<BaseMediaItem>& mediaItem, bool showArtwork, int64_t number);
  void setMediaItem(const std::shared_ptr<BaseMediaItem>& mediaItem, const QString& info, bool showArtwork,
                    int64_t number);
  // The badges once the item's metadata is known (or not yet).
  void updateMetaData(const BaseMediaItem& mediaItem);
  void setCheckOn(bool on) { checkOn = on; }
  void setPlaying(bool on) { playing = on; }
  void setArtistHide(bool hide) { artistHidden = hide; }
  void setIndexTitlesHide(bool hide) { indexTitlesHidden = hide; }
  void setCheckBox(bool on) { checkBox = on; }
  void setArrowHide(bool hide) { arrowHidden = hide; }
  void setCheckEnable(bool enable) { checkEnabled = enable; }
  void setHighlighted(bool on) { highlighted = on; }
  // The check mark's image and its highlighted image for the current state.
  QString checkImage() const;
  QString checkHighlightedImage() const;
  bool isArrowShown() const { return !checkBox && !arrowHidden; }
  // Opacity of the check mark.
  double checkAlpha() const { return checkEnabled ? 1.0 : 0.3; }
};

// A song-row layout no screen fills; kept for the lists that may.
struct SpotifySongCellTableViewCell {
  QString oNoLblSpotify, oPlaybackSecondLblSpotify, oTitleLblSpotify, oArtistLblSpotify, oFormatLblSpotify,
      oSamplingLblSpotify;
};

// A row with vertical column lines.
struct SpotifyPlayListCell {
  QString spotifyPlayListLabel;
  std::vector<double> columns;
  void addColumn(double x) { columns.push_back(x); }
};

namespace streamingcell {

// The duration of whole seconds rounded up, minutes in two digits ("03:46" for 225.2 s, "10:00"
// for 600 s).
QString streamingDurationText(double seconds);
// A streaming song row's duration: the page's own text ("03:07", "00:00" for none), else the same
// form of the item's duration.
QString songDurationText(const SpotifySongListModel& song);

}  // namespace streamingcell

Q_DECLARE_METATYPE(SpotifySearchCellTableViewCell)
Q_DECLARE_METATYPE(SpotifySongListCell)
Q_DECLARE_METATYPE(SpotifyAlbumCell)
Q_DECLARE_METATYPE(StreamingSongCell)
Q_DECLARE_METATYPE(SpotifyPlayListCell)
