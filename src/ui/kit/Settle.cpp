/*
 * Pumps main-queue tasks, Qt events and deferred deletes until enough rounds in a row are quiet.
 */
#include "ui/kit/Settle.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/RunLoop.h"
#include "ui/kit/Anim.h"

namespace ui {

void settle(SettleOptions options) {
  int quiet = 0;
  for (int round = 0; round < 1000 && quiet < options.quietRounds; ++round) {
    const size_t ran = platform::RunLoop::main().performDueTasks();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int animating = 0;
    if (options.finishAnimations) {
      animating = Anim::runningCount();
      Anim::finishAll();
    }
    // Work resets the count: with quietRounds 2, rounds running 3, 0, 1, 0, 0 tasks stop after the
    // fifth.
    quiet = (ran == 0 && animating == 0) ? quiet + 1 : 0;
  }
}

}  // namespace ui
