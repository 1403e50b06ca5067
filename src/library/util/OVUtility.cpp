/*
 * Classifies audio formats and turns rates, times and signed zeros into display text, working on
 * digits rather than floating point where rounding would show. The sampling-rate text is cut to
 * one decimal by floorStringWithScale from the string helpers. The functions keep no state of
 * their own; localize() reads the active string table on each call, and syncMainExecuteHandler
 * hands its work to the main queue.
 */
#include "library/util/OVUtility.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "library/util/OVUtilityString.h"
#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/Url.h"

namespace OVUtility {

// 48000 Hz at 16 bits fails every test, 96000 at 16 passes the first and 44100 at 24 the second.
// One-bit streams can pass only the third.
bool isHighResoWithSamplingRate(uint32_t samplingRate, int32_t bitCount) {
  return (samplingRate > 48000 && bitCount > 15) || (samplingRate >= 44100 && bitCount > 16) ||
         (samplingRate > 2822399 && bitCount == 1);
}

std::string stringFromSamplingRate(uint32_t samplingRate) {
  std::string digits = std::to_string(samplingRate);
  if (digits.size() < 4) return "--Hz";
  const bool mega = digits.size() >= 7;
  // Places the point by digit count: 44100 becomes "44.100" and then "44.1kHz", 2822400 becomes
  // "2.822400" and then "2.8MHz".
  const size_t point = digits.size() - (mega ? 6 : 3);
  digits = digits.substr(0, point) + "." + digits.substr(point);
  for (int i = 0; i < 6 && !digits.empty() && digits.back() == '0'; ++i) digits.pop_back();
  // A whole number of units has lost all its decimals by now: 48000 went from "48.000" to "48.".
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
  return floorStringWithScale(digits, 1) + (mega ? "MHz" : "kHz");
}

std::string stringFromPlaybackSecond(double seconds) {
  // NaN and negative times show as zero.
  const uint64_t whole = (seconds > 0) ? static_cast<uint64_t>(seconds) : 0;
  // Room for two 20-digit numbers, the colon and the terminator. 3725.9 seconds gives "62:05".
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                static_cast<unsigned long long>(whole % 60));
  return text;
}

int64_t localize() {
  // Read as a leading integer, as a number text is read: optional blanks and sign, then digits.
  const std::string text = platform::localizedString("IDS_LOCALIZABLE_ID");
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Stops before the next digit could overflow, so an overlong number keeps only its leading
    // digits.
    if (value > (INT64_MAX - 9) / 10) break;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::string removeSignString(std::string_view text, int decimal) {
  static constexpr std::string_view kZeros[] = {"0", "0.0", "0.00"};
  if (decimal < 0 || decimal > 2) return std::string(text);
  const std::string_view zero = kZeros[decimal];
  // The length test comes first, so text[0] is never read from an empty text. Only a sign plus the
  // exact zero matches: "-0.0" with one decimal gives "0.0", but "-0.5" stays.
  if (text.size() == zero.size() + 1 && (text[0] == '+' || text[0] == '-') &&
      text.substr(1) == zero)
    return std::string(zero);
  return std::string(text);
}

// A case-sensitive prefix test, which "https" passes too.
bool isNASURL(const platform::Url& url) { return url.string().starts_with("http"); }

void syncMainExecuteHandler(const std::function<void()>& handler) {
  platform::MainQueue::sync(handler);
}

}  // namespace OVUtility
