// Time texts of UPnP AV ("H+:MM:SS[.F+]" durations of resources, RelTime of a renderer)
// read as seconds.
#pragma once

#include <string_view>

namespace UPnPUtil {

// Seconds of "[[H:]M:]S[.fraction]": the fraction is ignored, parts left of the hours too, a
// part that is not a number counts as 0; "1:02:05.500" gives 3725, "" gives 0.
double timeIntervalFromTime(std::string_view time);

}  // namespace UPnPUtil
