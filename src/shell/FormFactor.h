// The one switch between the phone layout and the wide (tablet) layout of the frame. The
// window starts in the phone layout; tests turn the wide branch on to check it.
#pragma once

namespace shell {

bool isPad();
void setPad(bool pad);

}  // namespace shell
