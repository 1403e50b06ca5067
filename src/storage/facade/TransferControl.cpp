/*
 * Joins cancel() and setCanceller() under one mutex, so the canceller is run whichever of the two
 * comes first.
 */
#include "storage/facade/TransferControl.h"

#include <utility>

void TransferControl::cancel() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Copied under the lock and run after it, so a canceller that calls back into this object does
    // not deadlock.
    wake = canceller_;
  }
  if (wake) wake();
}

void TransferControl::setCanceller(std::function<void()> canceller) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    canceller_ = std::move(canceller);
    if (cancelled_) wake = canceller_;
  }
  if (wake) wake();
}

TransferControl::Failure TransferControl::failure() const {
  if (cancelled_) return Failure::Cancelled;
  if (noAnswer_) return Failure::NoAnswer;
  return Failure::None;
}
