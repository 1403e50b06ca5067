// The one switch between the phone layout and the wide (tablet) layout of the frame. The
// window's shape picks it at every resize; screens already on the stacks hear of a change
// through FormFactorDidChangeNotification and lay themselves out again.
#pragma once

namespace shell {

// Posted on the main thread after the layout changed; no user info.
inline constexpr const char* FormFactorDidChangeNotification = "OvFormFactorDidChangeNotification";

// The tablet's regular width class starts at its portrait width; below that height the docked
// panel's transport and meters no longer fit beside a list.
inline constexpr int kPadMinWidth = 768;
inline constexpr int kPadMinHeight = 560;

bool isPad();
// Posts FormFactorDidChangeNotification when the layout changes.
void setPad(bool pad);
// Whether a window area of this size takes the wide layout.
bool padLayoutFits(int width, int height);

}  // namespace shell
