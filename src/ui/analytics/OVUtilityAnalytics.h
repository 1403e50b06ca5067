// The screens' reports, named by string-table keys: what is sent is each key's localised text.
#pragma once

#include <optional>
#include <string>

namespace OVUtility {

// A screen view with the localised text of `screenKey` ("GA_SCREEN_PLAY" ...).
void fbSendScreenName(const char* screenKey);
// Events in the user category whose name and action are the same localised text; `label` is
// the format's name, the "24bit/96kHz" text, or the DAC's name.
void fbSendEventWithFormat(const std::string& label);
void fbSendEventWithSamplingRate(const std::string& label);
// No name (or an empty one) is reported as the localised "GA_EVENT_LABEL_NODAC".
void fbSendEventWithDACName(const std::optional<std::string>& dacName);
// A network renderer was chosen; the label is empty.
void fbSendSelectedDLNADACEvent();

}  // namespace OVUtility
