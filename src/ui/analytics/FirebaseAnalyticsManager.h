// The one door for usage reports: screen views and a few playback facts, turned into events
// of a name and string-keyed parameters. The events go to a sink on this machine (by default
// a log file in the app's home folder); nothing is sent anywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

using AnalyticsValue = std::variant<std::string, int64_t>;
using AnalyticsParameters = std::map<std::string, AnalyticsValue>;

class AnalyticsSink {
 public:
  virtual ~AnalyticsSink() = default;
  virtual void logEvent(const std::string& name, const AnalyticsParameters& parameters) = 0;
};

// One line per event: UTC time, name and key=value pairs, tab-separated, with tabs, line
// breaks and backslashes in texts escaped. A file grown past `maxBytes` is moved aside to
// "<name>.1" (replacing an older one) before the next line, so the log stays bounded.
class AnalyticsLogFileSink final : public AnalyticsSink {
 public:
  explicit AnalyticsLogFileSink(std::filesystem::path path, uintmax_t maxBytes = 1 << 20);
  void logEvent(const std::string& name, const AnalyticsParameters& parameters) override;

 private:
  std::filesystem::path path_;
  uintmax_t maxBytes_;
};

class FirebaseAnalyticsManager {
 public:
  static FirebaseAnalyticsManager& sharedManager();

  // Replaces where events go; null restores the default log file.
  void setSink(std::shared_ptr<AnalyticsSink> sink);

  // "screen_view" with "screen_name".
  void sendScreenWithName(const std::string& screenName);
  // An event named `event` with "category", "action", "label" and "value" (0 when none).
  void sendEventWtihCategory(const std::string& event, const std::string& category,
                             const std::string& action, const std::string& label,
                             std::optional<AnalyticsValue> value = std::nullopt);

 private:
  FirebaseAnalyticsManager() = default;
  AnalyticsSink& sink();

  std::shared_ptr<AnalyticsSink> sink_;
};
