// The transmitter's diagnostics, as the earphone chip kit's: each on the error stream as written,
// a line end added where the text has none, only when $ORVALO_EARPHONE_LOG is set. They went to
// the system log, which a user reads only when looking for them.
#pragma once

namespace lhdc {

[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...);

}  // namespace lhdc
