// The labels of the analytics events sent when a song starts: its format's display name and
// its resolution as "<bits>bit/<rate text>".
#pragma once

#include <cstdint>
#include <string>

namespace TrackAnalyticsLabels {

std::string formatLabel(int32_t formatType);
std::string samplingRateLabel(int32_t bitCount, uint32_t samplingRate);

}  // namespace TrackAnalyticsLabels
