/*
 * Sends notifications over the session bus and tells the caller's handler whether that worked.
 * Both public calls only queue a task, which locks State, gets the connection from bus() and makes
 * one method call on a fresh proxy. State has no mutex because, once constructed, it is touched by
 * these queued tasks alone. A missing bus, a D-Bus error and an owner already destroyed all reach
 * the handler as false, on the queue rather than on the caller's thread.
 */
#include "platform/freedesktop/FreedesktopNotifications.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/DispatchQueue.h"
#include "platform/Utf8.h"

namespace platform {

struct FreedesktopNotifications::State {
  std::string appName;
  std::string appIcon;
  // The connection is made on the queue at first use and kept (a server may start later).
  std::unique_ptr<sdbus::IConnection> connection;
  DispatchQueue queue{"orvalo.notifications"};

  sdbus::IConnection* bus() {
    // A failed attempt leaves the pointer empty, so the next request tries to connect again.
    if (!connection) {
      try {
        connection = sdbus::createSessionBusConnection();
      } catch (const sdbus::Error&) {
        return nullptr;
      }
    }
    return connection.get();
  }

  bool serverAnswers() {
    sdbus::IConnection* connection = bus();
    if (!connection) return false;
    try {
      auto proxy = sdbus::createProxy(*connection, kBusName, kObjectPath);
      std::string name, vendor, version, specVersion;
      // The four answers are dropped: that the call returns without an error is the result.
      proxy->callMethod("GetServerInformation").onInterface(kInterface).storeResultsTo(name, vendor, version, specVersion);
      return true;
    } catch (const sdbus::Error&) {
      return false;
    }
  }

  bool notify(const std::string& title, const std::string& body) {
    sdbus::IConnection* connection = bus();
    if (!connection) return false;
    try {
      auto proxy = sdbus::createProxy(*connection, kBusName, kObjectPath);
      const std::vector<std::string> actions;
      // A variant carries the D-Bus type of its value, so the uint8_t matters: a plain 1 would go
      // out as a 32-bit integer instead of a byte.
      const std::map<std::string, sdbus::Variant> hints{{"urgency", sdbus::Variant(uint8_t{1})}};
      uint32_t id = 0;
      // The body is plain text: markup-capable servers would read '<' and '&' as markup.
      std::string escaped;
      // A single pass over the source never escapes its own output: "R&B" becomes "R&amp;B" and
      // stays so.
      for (char c : repairedUTF8(body)) {
        if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else if (c == '&') escaped += "&amp;";
        else escaped += c;
      }
      proxy->callMethod("Notify")
          .onInterface(kInterface)
          .withArguments(repairedUTF8(appName), uint32_t{0}, appIcon, repairedUTF8(title), escaped, actions, hints,
                         int32_t{-1})
          .storeResultsTo(id);
      return true;
    } catch (const sdbus::Error&) {
      return false;
    }
  }
};

FreedesktopNotifications::FreedesktopNotifications(std::string appName, std::string appIcon)
    : state_(std::make_shared<State>()) {
  state_->appName = std::move(appName);
  state_->appIcon = std::move(appIcon);
}

FreedesktopNotifications::~FreedesktopNotifications() = default;

void FreedesktopNotifications::getNotificationSettings(std::function<void(bool)> handler) {
  std::weak_ptr<State> weak = state_;
  state_->queue.async([weak, handler = std::move(handler)] {
    // The task does not keep State alive while it waits in the queue; if State is gone by now, the
    // handler still gets its answer, false.
    auto state = weak.lock();
    const bool authorized = state && state->serverAnswers();
    if (handler) handler(authorized);
  });
}

void FreedesktopNotifications::addNotificationRequest(const std::string&, const std::string& title,
                                                      const std::string& body, std::function<void(bool)> handler) {
  std::weak_ptr<State> weak = state_;
  state_->queue.async([weak, title, body, handler = std::move(handler)] {
    auto state = weak.lock();
    const bool added = state && state->notify(title, body);
    if (handler) handler(added);
  });
}

}  // namespace platform
