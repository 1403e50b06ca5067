/*
 * Moves bytes between one accessory session and two in-memory queues, so that callers need not
 * match the pace of the device. Outgoing bytes join writeData_ and leave at once as far as the
 * stream takes them; a later space event sends more. Incoming bytes gather in readData_, a
 * notification tells the observers, and they take them out with readData(). Opening first closes
 * what was there, which empties both queues.
 */
#include "earphones/avnera/EADSessionController.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "earphones/avnera/AvneraEapPacketData.h"

using platform::AccessoryStream;
using platform::AccessoryStreamEvent;

EADSessionController::EADSessionController(platform::NotificationCenter& center) : center_(center) {
  // A device that goes while a write is under way must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
}

EADSessionController::~EADSessionController() { closeSession(); }

bool EADSessionController::openSession(const platform::Accessory& accessory, const std::string& protocolString) {
  // Done before the new session is tried, so a failed open leaves no session at all, not the old
  // one.
  closeSession();
  platform::Error error;
  auto session = std::make_unique<platform::AccessorySession>(accessory, protocolString, &error);
  if (!session->isValid()) {
    avneraLog("creating session failed");
    return false;
  }
  session_ = std::move(session);
  protocolString_ = protocolString;
  // The delegate is set before open(), so events raised while the streams open already arrive
  // here.
  session_->setDelegate(this);
  session_->open();
  return true;
}

void EADSessionController::closeSession() {
  if (session_) {
    // Detached before closing, so that closing cannot call back into a controller that is being
    // torn down.
    session_->setDelegate(nullptr);
    session_->close();
    session_.reset();
  }
  sessionOpened_ = false;
  writeData_.clear();
  readData_.clear();
}

bool EADSessionController::writeData(const std::vector<uint8_t>& bytes) {
  writeData_.insert(writeData_.end(), bytes.begin(), bytes.end());
  return writeWaiting();
}

bool EADSessionController::writeWaiting() {
  if (!session_) return false;
  if (!session_->hasSpaceAvailable()) {
    avneraLog("_write data called but device hasSpaceAvailable is false");
    return false;
  }
  while (!writeData_.empty()) {
    // Cleared so that a failure which sets no errno is logged as "(null)", not as some earlier
    // error.
    errno = 0;
    const ssize_t n = session_->write(writeData_.data(), writeData_.size());
    if (n < 0) {
      const int failure = errno;
      // A write that fails leaves the stream in its error status (7, as streams number it).
      avneraLog("write error. stream outputStream status = 7");
      avneraLog(std::string("stream error is ") + (failure ? std::strerror(failure) : "(null)"));
      return false;
    }
    if (n == 0) break;  // full: the rest goes when space comes
    avneraLog("EADSessionController wrote " + avneraHex(std::span(writeData_.data(), size_t(n))));
    // Only the accepted bytes go: of 100 queued with 60 taken, 40 move to the front and the loop
    // offers them again.
    writeData_.erase(writeData_.begin(), writeData_.begin() + n);
  }
  // Also reached after a write of 0, so true does not mean that the queue is empty.
  return true;
}

std::optional<std::vector<uint8_t>> EADSessionController::readData(size_t count) {
  // All or nothing: with 5 bytes held, a request for 8 gives none and leaves the 5 in place.
  if (readData_.size() < count) return std::nullopt;
  std::vector<uint8_t> bytes(readData_.begin(), readData_.begin() + std::ptrdiff_t(count));
  readData_.erase(readData_.begin(), readData_.begin() + std::ptrdiff_t(count));
  avneraLog("EADSessionController read " + avneraHex(bytes));
  return bytes;
}

void EADSessionController::accessorySessionStreamEvent(platform::AccessorySession& session, AccessoryStream stream,
                                                       AccessoryStreamEvent event) {
  // Events of a session other than the current one are ignored.
  if (&session != session_.get()) return;
  switch (event) {
    case AccessoryStreamEvent::HasBytesAvailable: {
      uint8_t buffer[128];
      ssize_t n;
      bool any = false;
      while ((n = session.read(buffer, sizeof buffer)) > 0) {
        readData_.insert(readData_.end(), buffer, buffer + n);
        any = true;
      }
      if (any) center_.post(kEADSessionDataReceivedNotification, this);
      break;
    }
    case AccessoryStreamEvent::HasSpaceAvailable:
      if (stream == AccessoryStream::Output) {
        sessionOpened_ = true;
        if (!writeData_.empty()) writeWaiting();
      }
      break;
    case AccessoryStreamEvent::OpenCompleted:
      break;
    case AccessoryStreamEvent::ErrorOccurred:
    case AccessoryStreamEvent::EndEncountered:
      sessionOpened_ = false;
      break;
  }
}
