#include "library/util/OvSystemVersion.h"

#include <sys/utsname.h>

#include <charconv>

float OvSystemVersionFromText(std::string_view release) {
  // Digits, then at most one "." and its digits: "6.1.0" is 6.1, not a malformed number.
  size_t end = 0;
  while (end < release.size() && release[end] >= '0' && release[end] <= '9') ++end;
  if (end == 0) return 0;
  if (end + 1 < release.size() && release[end] == '.' && release[end + 1] >= '0' && release[end + 1] <= '9') {
    ++end;
    while (end < release.size() && release[end] >= '0' && release[end] <= '9') ++end;
  }
  float value = 0;
  std::from_chars(release.data(), release.data() + end, value);  // the "C" locale's form
  return value;
}

float OvSystemVersion() {
  static const float version = [] {
    utsname names{};
    return uname(&names) == 0 ? OvSystemVersionFromText(names.release) : 0.0f;
  }();
  return version;
}
