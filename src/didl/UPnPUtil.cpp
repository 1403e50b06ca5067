#include "didl/UPnPUtil.h"

#include <charconv>
#include <cmath>

namespace UPnPUtil {
namespace {

// The leading decimal number of a part; 0 when there is none or it is out of range.
double partValue(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
  if (i < part.size() && part[i] == '+') ++i;
  double value = 0;
  const auto [end, ec] = std::from_chars(part.data() + i, part.data() + part.size(), value,
                                         std::chars_format::fixed);
  (void)end;
  if (ec != std::errc{} || !std::isfinite(value)) return 0;
  return value;
}

}  // namespace

double timeIntervalFromTime(std::string_view time) {
  std::string_view rest = time.substr(0, time.find('.'));
  // The parts from the right: seconds, minutes, hours; further parts are ignored.
  constexpr double kScale[] = {1, 60, 3600};
  double seconds = 0;
  for (const double scale : kScale) {
    const size_t colon = rest.rfind(':');
    const std::string_view part = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
    seconds += partValue(part) * scale;
    if (colon == std::string_view::npos) break;
    rest = rest.substr(0, colon);
  }
  return seconds;
}

}  // namespace UPnPUtil
