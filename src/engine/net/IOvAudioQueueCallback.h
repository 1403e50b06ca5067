// What the output queue of a network converter (OvAudioQueueBuffer) tells its owner: the
// queue has reached its low mark of blocks (stop converting) or fallen below it (convert more).
#pragma once

class IOvAudioQueueCallback {
 public:
  IOvAudioQueueCallback() = default;
  IOvAudioQueueCallback(const IOvAudioQueueCallback&) = delete;
  IOvAudioQueueCallback& operator=(const IOvAudioQueueCallback&) = delete;
  virtual ~IOvAudioQueueCallback() = default;

  // The queue holds the low mark of blocks or more (called on the pushing thread).
  virtual void onQueueFull() = 0;
  // The queue holds fewer blocks than the low mark (called on the reading thread, which may
  // be the render thread: the answer must not block).
  virtual void onQueueLow() = 0;
};
