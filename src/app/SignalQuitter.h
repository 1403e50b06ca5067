// Turns SIGINT, SIGTERM and SIGHUP into a normal quit of the Qt event loop (through a pipe
// that the signal handler writes and the loop watches), so the window closes and every
// object is destroyed as on a click on close.
#pragma once

#include <QObject>

class QSocketNotifier;

class SignalQuitter : public QObject {
  Q_OBJECT
 public:
  explicit SignalQuitter(QObject* parent = nullptr);
  ~SignalQuitter() override;

 signals:
  void quitRequested(int signalNumber);

 private:
  QSocketNotifier* notifier_ = nullptr;
};
