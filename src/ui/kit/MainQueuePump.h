// Drives the platform main queue from Qt's event loop: each queued task wakes the Qt loop,
// which runs the due tasks on the main thread and arms a timer for the next deadline. Only
// main() (and tools that run a Qt loop) install one; tests drive the queue themselves.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

namespace ui {

class MainQueuePump : public QObject {
  Q_OBJECT
 public:
  explicit MainQueuePump(QObject* parent = nullptr);
  ~MainQueuePump() override;

 private:
  struct Link;
  void pump();
  void armTimer();

  QTimer timer_;
  std::shared_ptr<Link> link_;
};

}  // namespace ui
