// Ends the main run loop in an orderly way on SIGINT or SIGTERM: the signals are blocked in the
// calling (main) thread and taken by a thread of ours, which sets `interrupted` (when given) and
// stops the loop.
#pragma once

#include <atomic>

void stopMainLoopOnInterrupt(std::atomic<bool>* interrupted = nullptr);
