// A short notice over the bottom of the window that goes away by itself: for news that asks
// nothing of the user (an accessory table of the user's own that could not be read). It takes no
// clicks and no focus, so whatever the user was doing goes on under it.
#pragma once

#include <QLabel>
#include <QPointer>
#include <chrono>

#include "ui/kit/Scheduler.h"

class PassingNotice : public QLabel {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kShownFor{4000};

  // Shows `text` over `window`, replacing a notice still shown there; nullptr without a window.
  static PassingNotice* show(QWidget* window, const QString& text, ui::Scheduler* scheduler = nullptr);
  // The notice shown over `window`, if any.
  static PassingNotice* shownIn(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PassingNotice(QWidget* window, const QString& text, ui::Scheduler* scheduler);
  void place();

  ui::DelayedCall hide_;
};
