/*
 * Carries the signal's number as one byte from the handler through a pipe to a notifier, which
 * emits quitRequested from the event loop. The pipe is global because a signal handler receives no
 * object.
 */
#include "app/SignalQuitter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {

int gPipe[2] = {-1, -1};

extern "C" void onSignal(int number) {
  const unsigned char byte = static_cast<unsigned char>(number);
  // Only async-signal-safe work here; a full pipe means a quit is already on its way.
  [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
}

}  // namespace

SignalQuitter::SignalQuitter(QObject* parent) : QObject(parent) {
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    if (::read(gPipe[0], &byte, 1) == 1) emit quitRequested(byte);
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
}

SignalQuitter::~SignalQuitter() {
  // Default handling returns before the pipe closes, so a later signal no longer reaches onSignal
  // and its write; the notifier goes before the descriptor it watches.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
  delete notifier_;
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}
