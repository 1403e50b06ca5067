/*
 * Turns the first SIGINT or SIGTERM into a main-loop stop, using sigwait on a detached thread.
 */
#include "StopOnInterrupt.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/RunLoop.h"

void stopMainLoopOnInterrupt(std::atomic<bool>* interrupted) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads started later inherit this mask; one started earlier could still take the signal and
  // end the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, interrupted] {
    int received = 0;
    sigwait(&signals, &received);
    // Set before the stop; the flag must outlive the detached thread.
    if (interrupted) *interrupted = true;
    platform::RunLoop::main().stop();
  }).detach();
}
