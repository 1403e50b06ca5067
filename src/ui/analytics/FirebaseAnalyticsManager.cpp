/*
 * Builds usage reports and hands them to the current sink. The two send methods turn their
 * arguments into a parameter map and call sink(), which creates the log file sink when none is
 * set. That sink's logEvent builds one whole line, moves a full log aside and then appends. It
 * opens and closes the file for every event, so no handle is held in between.
 */
#include "ui/analytics/FirebaseAnalyticsManager.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/Paths.h"

namespace {

// The backslash is escaped too, so a real line break (written \n) and a typed backslash followed
// by n (written \\n) stay distinct.
void appendEscaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

AnalyticsLogFileSink::AnalyticsLogFileSink(std::filesystem::path path, uintmax_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {}

void AnalyticsLogFileSink::logEvent(const std::string& name, const AnalyticsParameters& parameters) {
  std::string line = utcNow();
  line += '\t';
  appendEscaped(line, name);
  // The map is sorted by key, so an event from sendEventWtihCategory reads action, category,
  // label, value, whatever the order in that call.
  for (const auto& [key, value] : parameters) {
    line += '\t';
    appendEscaped(line, key);
    line += '=';
    if (const auto* text = std::get_if<std::string>(&value))
      appendEscaped(line, *text);
    else
      line += std::to_string(std::get<int64_t>(value));
  }
  line += '\n';

  std::error_code error;
  // A missing file sets `error`, so the first event skips the move. The size is checked before the
  // line is added: with a limit of 1048576 bytes, a file of 1048575 still takes one more line.
  const uintmax_t size = std::filesystem::file_size(path_, error);
  if (!error && size >= maxBytes_) {
    std::filesystem::path aside = path_;
    aside += ".1";
    // If the rename fails, the line still goes to the old file.
    std::filesystem::rename(path_, aside, error);
  }
  // Reports are best effort: a log that cannot be written loses the line, nothing else.
  if (std::FILE* file = std::fopen(path_.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

FirebaseAnalyticsManager& FirebaseAnalyticsManager::sharedManager() {
  static FirebaseAnalyticsManager manager;
  return manager;
}

void FirebaseAnalyticsManager::setSink(std::shared_ptr<AnalyticsSink> sink) { sink_ = std::move(sink); }

AnalyticsSink& FirebaseAnalyticsManager::sink() {
  if (!sink_) sink_ = std::make_shared<AnalyticsLogFileSink>(platform::Paths::home() / "analytics.log");
  return *sink_;
}

void FirebaseAnalyticsManager::sendScreenWithName(const std::string& screenName) {
  sink().logEvent("screen_view", {{"screen_name", screenName}});
}

void FirebaseAnalyticsManager::sendEventWtihCategory(const std::string& event,
                                                     const std::string& category,
                                                     const std::string& action,
                                                     const std::string& label,
                                                     std::optional<AnalyticsValue> value) {
  sink().logEvent(event, {{"category", category},
                          {"action", action},
                          {"label", label},
                          {"value", value.value_or(AnalyticsValue(int64_t{0}))}});
}
