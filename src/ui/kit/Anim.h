// Animations of the screens (dialog zoom and fade, transitions, the ticker's scroll) on
// QVariantAnimation, with two switches for tests and screenshots: every animation can be made
// to complete at once when it starts, and the running ones can be finished on demand.
#pragma once

#include <QEasingCurve>
#include <QVariant>
#include <functional>

class QObject;
class QVariantAnimation;

namespace ui {

class Anim {
 public:
  using Apply = std::function<void(const QVariant& value)>;
  // `finished` is true when the animation reached its end, false when it was stopped.
  using Completion = std::function<void(bool finished)>;

  // Animates from `from` to `to` over `durationMs`, handing each value to `apply`; the
  // animation belongs to `owner` (stopped, without completion, when the owner goes). Returns
  // nullptr when it completed at once (instant mode or a duration of 0).
  static QVariantAnimation* run(QObject* owner, int durationMs, const QVariant& from,
                                const QVariant& to, Apply apply, Completion completion = {},
                                QEasingCurve::Type easing = QEasingCurve::Linear);

  // Stops the running animations of `owner`; their completions get false.
  static void stopAll(QObject* owner);
  // Jumps every running animation to its end (completions get true).
  static void finishAll();
  static int runningCount();

  static void setInstant(bool instant);
  static bool isInstant();
};

}  // namespace ui
