// What the unit tests and the real-window check judge alike on the now-playing screen and the
// docked panel: whether the format row's badges and rates are whole and inside the window, and
// whether the meters' "PCM" badge stands above the gauge.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <string>

#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/MusicViewParts.h"

namespace nowplayingcheck {

inline const char* const kRow[] = {"oFormatLbl",  "oInputSamplingLbl",  "oInputUnionLbl",
                            "oOutputLbl", "oOutputSamplingLbl", "oOutputUnionLbl"};

// What is wrong with the format row of `screen`: a label hidden, cut by any widget on the way up
// to the window or by the window's edge, overlapping its neighbour, or given less width than its
// text needs (only the output's name may be shortened, visibly, with the whole name as its
// tooltip), or an output badge that does not name `outputName`. "" when nothing is.
inline std::string formatRowFaults(QWidget& screen, const QString& outputName) {
  std::string faults;
  auto fault = [&faults](const char* name, const std::string& what) { faults += std::string(name) + " " + what + "; "; };
  QWidget* window = screen.window();
  int previousRight = -1;
  for (const char* name : kRow) {
    auto* label = screen.findChild<QLabel*>(QString::fromLatin1(name));
    if (!label || !label->isVisibleTo(window)) {
      fault(name, "is not shown");
      continue;
    }
    const QRect inRoot(label->mapTo(window, QPoint(0, 0)), label->size());
    QRect seen = inRoot;
    for (QWidget* w = label->parentWidget(); w && w != window; w = w->parentWidget())
      seen &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    seen &= window->rect();
    if (seen != inRoot) fault(name, "is cut: " + std::to_string(seen.width()) + " of " + std::to_string(inRoot.width()) + " px seen");
    if (inRoot.left() < previousRight) fault(name, "overlaps the label before it");
    previousRight = inRoot.right() + 1;
    auto* badge = dynamic_cast<nowplaying::BadgeLabel*>(label);
    const QString shown = badge ? badge->shownText() : label->text();
    const int needed = QFontMetrics(label->font()).horizontalAdvance(shown);
    if (needed > label->contentsRect().width())
      fault(name, "needs " + std::to_string(needed) + " px for \"" + shown.toStdString() + "\" and has " +
                      std::to_string(label->contentsRect().width()));
    if (shown != label->text()) {
      if (std::string(name) != "oOutputLbl") fault(name, "is shortened to \"" + shown.toStdString() + "\"");
      if (!shown.endsWith(QChar(0x2026))) fault(name, "is cut without an ellipsis: \"" + shown.toStdString() + "\"");
      if (label->toolTip() != label->text()) fault(name, "has no tooltip with the whole name");
    }
  }
  auto* output = screen.findChild<QLabel*>(QStringLiteral("oOutputLbl"));
  if (output && !output->text().contains(outputName))
    fault("oOutputLbl", "reads \"" + output->text().toStdString() + "\", not the output's name");
  return faults;
}

// What is wrong with the "PCM" badge's place in the spectrum view: it must stand above the
// gauge's top edge (in the narrow layout lowered by two of the gauge's pixels, which its letters
// leave empty), inside the view, and the view inside its area.
inline std::string pcmBadgeFaults(meters::VisualizerView& view) {
  const QSizeF size = view.size();
  const bool wide = view.model().wide();
  const QRectF badge = meters::pcmBadgeRect(size, wide);
  const double gaugeTop =
      (size.height() - size.width() * meters::VisualizerView::kGaugePixelHeight / meters::VisualizerView::kGaugePixelWidth) / 2;
  const double lowered = wide ? 0 : 2 * size.width() / meters::VisualizerView::kGaugePixelWidth;
  std::string faults;
  if (badge.bottom() > gaugeTop + lowered + 0.01)
    faults += "the badge reaches " + std::to_string(badge.bottom()) + " px, the gauge starts at " + std::to_string(gaugeTop) + "; ";
  if (!QRectF(QPointF(0, 0), size).contains(badge)) faults += "the badge leaves the view; ";
  if (view.parentWidget() && !view.parentWidget()->rect().contains(view.geometry())) faults += "the view leaves its area; ";
  return faults;
}

}  // namespace nowplayingcheck
