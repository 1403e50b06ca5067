// Runs a block where blocking I/O is allowed: on the calling thread, or, when asked and
// called on the main thread, on the global pool while the caller waits at most a time
// limit (1000, 3000 or 5000 ms, each caller names its own).
//
// A block that outlives the wait still runs to its end later: it must own (by shared
// ownership) everything it touches. The wait's own state is shared with the block, so a
// late block never touches the returned-from caller.
#pragma once

#include <cstdint>
#include <functional>

// True when the block finished (always, when it ran on the calling thread); false when the
// wait gave up.
bool OvDispatchAndWait(bool runElsewhere, uint32_t timeLimitMs, std::function<void()> block);
