// For the tests that start a later player beside a running one in this process: the running
// player answers on this thread's event loop, the later start runs on a thread of its own.
#pragma once

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <future>

#include "app/SingleInstance.h"

namespace apptest {

// Runs Qt's events until `done` holds or a minute passed (a bound, not a pace).
inline bool processEventsUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(60000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

inline std::future<SingleInstance::Role> startLater(QByteArrayList files,
                                                    int timeoutMs = SingleInstance::kHandOverTimeoutMs) {
  return std::async(std::launch::async, [files, timeoutMs] {
    SingleInstance later(nullptr, timeoutMs);
    return later.start(files);
  });
}

}  // namespace apptest
