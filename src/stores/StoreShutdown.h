// The store clients at the program's quit, before the services they use (storages, library,
// preferences) go and before the platform's workers are shut down: their requests, listings and
// downloads are stopped and cancelled, and the quit waits a bounded time for what was on its way.
// Their shared instances then have nothing left to wait for when statics are destroyed.
#pragma once

#include <chrono>

namespace stores {

// Long enough for cancelled work to wind down, short enough for a quit.
inline constexpr std::chrono::milliseconds kQuitWait{5000};

// False when some store work still ran after `limit`.
bool stopStoreWork(std::chrono::milliseconds limit = kQuitWait);

}  // namespace stores
