/*
 * Builds both label strings, leaving the format name and rate text to shared helpers; a bit count
 * of 24 gives "24bit/" plus the rate.
 */
#include "app/startup/TrackAnalyticsLabels.h"

#include "library/metadata/OvMetaData.h"
#include "library/util/OVUtility.h"

namespace TrackAnalyticsLabels {

std::string formatLabel(int32_t formatType) { return OvMetaData::getFormatFromTypeID(formatType); }

std::string samplingRateLabel(int32_t bitCount, uint32_t samplingRate) {
  return std::to_string(bitCount) + "bit/" + OVUtility::stringFromSamplingRate(samplingRate);
}

}  // namespace TrackAnalyticsLabels
