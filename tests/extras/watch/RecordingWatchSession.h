// A session that records what the player sends and can be made unreachable; replies nothing.
#pragma once

#include <string>
#include <vector>

#include "extras/watch/WatchSession.h"

class RecordingWatchSession : public WatchSession {
 public:
  bool reachable = true;
  std::vector<WatchDictionary> messages;

  void setDelegate(WatchSessionDelegate*) override {}
  void activate() override {}
  bool isReachable() const override { return reachable; }
  void sendMessage(const WatchDictionary& message, ReplyHandler, ErrorHandler) override { messages.push_back(message); }
  bool transferFile(const std::string&, const WatchDictionary&, platform::Error*) override { return reachable; }
};
