// Runs the platform main queue and Qt's events by hand until both are idle: for programs
// without an event loop of their own (tests, the screenshot tool) that must see the effect of
// everything a step queued before they look.
#pragma once

namespace ui {

struct SettleOptions {
  // Running animations jump to their end on every round (else they are left to run).
  bool finishAnimations = true;
  // Tasks and events can post each other: idle means this many quiet rounds in a row.
  int quietRounds = 2;
};

// Due main-queue tasks, posted Qt events and deferred deletes, round after round (at most a
// thousand) until `quietRounds` rounds in a row had nothing to do.
void settle(SettleOptions options = {});

}  // namespace ui
