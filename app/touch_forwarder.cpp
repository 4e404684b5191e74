/*
 * Maps the mouse's touch onto the game's three touch natives. Begin, Move and End keep held_ and
 * last_, so FocusLost can end a held touch; taps call the same natives without changing that
 * state.
 */
#include "app/touch_forwarder.h"

#include "guest/guest_cpu.h"

void TouchForwarder::Send(uint64_t entry, TouchPoint p, bool end) {
  // A native the game lacks has address 0 and is skipped.
  if (entry == 0) return;
  if (end) {
    cpu_.CallGuestMixed(entry, {env_, activity_, 0, 1}, {p.x, p.y});
  } else {
    cpu_.CallGuestMixed(entry, {env_, activity_, 0}, {p.x, p.y});
  }
}

void TouchForwarder::Begin(TouchPoint p) {
  held_ = true;
  last_ = p;
  Send(entries_.begin, p, false);
}

void TouchForwarder::Move(TouchPoint p) {
  if (!held_) return;
  last_ = p;
  Send(entries_.move, p, false);
}

void TouchForwarder::End(TouchPoint p) {
  held_ = false;
  last_ = p;
  Send(entries_.end, p, true);
}

void TouchForwarder::TapDown(TouchPoint p) { Send(entries_.begin, p, false); }

void TouchForwarder::TapUp(TouchPoint p) { Send(entries_.end, p, true); }

void TouchForwarder::FocusLost() {
  if (!held_) return;
  End(last_);
}
