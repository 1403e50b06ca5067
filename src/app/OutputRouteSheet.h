// Where the sound goes on this computer, chosen from the title bar's route button: a sheet with a
// cancel entry and then each output of the sound session in its order, the current one in
// bold. The desktop's counterpart of a phone's route picker. A choice other than the current
// output becomes the session's preferred output; the player follows the device-change notice.
#pragma once

#include "ui/dialogs/ActionSheet.h"

namespace platform {
class AudioSession;
}

namespace outputroute {

inline constexpr int kCancelIndex = 0;

// The outputs are read when the sheet is made; a choice applies to that list.
ui::ActionSheet sheet(platform::AudioSession& session);

}  // namespace outputroute
