// The offscreen Qt application every screen test runs in, and helpers to drive it: run the
// main queue and Qt's posted events until both are idle, find children by object name.
#pragma once

#include <QWidget>
#include <chrono>

namespace uitest {

// Runs the platform main queue's due tasks and Qt's posted events (deferred deletes too)
// until neither has anything left to do now.
void drain();

// A top-level window of the phone size, shown offscreen.
QWidget* makeWindow(int width = 375, int height = 667);

template <typename T>
T* child(QObject* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace uitest
