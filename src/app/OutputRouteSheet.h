// Where the sound goes on this computer, chosen from the title bar's route button: a sheet with a
// cancel entry and then each output in the session's order, the current one marked. The desktop's
// counterpart of a phone's route picker: the sound server's port stands for the outputs the
// server has (the desktop's own list of outputs, by the names the desktop gives them), and
// choosing one makes it the server's default, as the desktop's sound settings do; the server
// keeps it. A device of its own (a card played directly) becomes the session's preferred output;
// the player follows the device-change notice.
#pragma once

#include <string>
#include <vector>

#include "ui/dialogs/ActionSheet.h"

namespace platform {
class AudioSession;
}

namespace outputroute {

inline constexpr int kCancelIndex = 0;

// One entry after the cancel entry.
struct Row {
  std::string title;
  bool current = false;
  std::string portUid;     // the session's output it plays through
  std::string serverName;  // the sound server's output, "" for a device of its own
};

// The outputs to choose from, as the sheet lists them.
std::vector<Row> rows(const platform::AudioSession& session);
// Applies the choice of `row`.
void choose(platform::AudioSession& session, const Row& row);

// The outputs are read when the sheet is made; a choice applies to that list.
ui::ActionSheet sheet(platform::AudioSession& session);

}  // namespace outputroute
