// Where the parts of the now-playing screen go for a window size: in portrait (width <= height)
// the visualiser, a square artwork sized to the space left, and the footer (format, seek,
// titles, transport, volume) scaled with the width against a 320-point design (with the height
// against its 568 points when that is smaller, so a squat window keeps it all); in landscape
// the artwork on the left and a column of the rest on the right (280 points on the phone; on
// the wide layout a quarter of the width beyond 1024 more than 496), its visualiser area scaled
// with the column as far as the height allows, with room for the meters' caption above the
// gauge and as much below. Plain arithmetic, so
// every branch is testable without a window.
#pragma once

#include <QRect>

namespace nowplaying {

// The footer's design values at 320 points wide.
struct FooterBase {
  double songNameTopMargin = 6;
  double songNameHeight = 26;
  double albumNameHeight = 20;
  double playTopMargin = 6;
  double playWidth = 52;
  double playBottomMargin = 6;
  double volumeAreaHeight = 34;
  double visualizerAreaHeight = 86;
  double formatAreaHeight = 22;
  double formatWidth = 44;
  double formatFontSize = 11;
  double seekHeight = 28;
  double buttonWidth = 40;  // repeat, shuffle, previous, next
};

struct MusicViewGeometry {
  double scale = 1;          // footer factor
  QRect header;              // close button, title view, settings
  QRect visualizerArea;      // empty when hidden
  QRect showVisualizerIcon;  // where the icon shows while the visualiser is hidden
  QRect artworkArea;         // square
  QRect formatArea;
  QRect seek;
  QRect songTitle;
  QRect albumTitle;
  QRect transport;           // a row of five buttons, the play button in the middle
  QRect volumeArea;
  int playSide = 52;
  int buttonSide = 40;
  int formatFontSize = 11;
};

// The footer factor: width / 320, never below 1.
double footerScale(double width);
// A recorded value scaled by the factor, halves away from zero, in single precision.
double scaled(double base, double factor);

MusicViewGeometry musicViewLayout(int width, int height, bool pad, bool visualizerHidden,
                                  const FooterBase& base = FooterBase());

}  // namespace nowplaying
