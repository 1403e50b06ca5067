/*
 * Opening only checks the format; start then reports that result.
 */
#include "engine/output/OvGenericOutput.h"

bool OvGenericOutput::open(const OvStreamDescription& format) {
  opened_ = format.mSampleRate > 0 && format.mChannelsPerFrame > 0;
  return opened_;
}
