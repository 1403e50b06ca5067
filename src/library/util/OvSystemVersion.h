// The version of the operating system as a number, for the few places that choose behaviour
// by it: on Linux the kernel release ("6.1.0-18-amd64" is 6.1).
#pragma once

#include <string_view>

// The release of the running kernel read as a number; read once and kept. 0 when it cannot be
// read.
float OvSystemVersion();

// The leading "major.minor" number of a version text ("6.1.0-18" 6.1, "10.3" 10.3, "5" 5);
// 0 for a text that does not start with a digit.
float OvSystemVersionFromText(std::string_view release);
