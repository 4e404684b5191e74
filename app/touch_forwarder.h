#pragma once
// The left mouse button as one finger on the game's touch screen: begin,
// move and end reach the game's touch natives in render pixels, and a touch
// still held when the window loses focus is ended where it was last seen.
// Main thread only.
#include <cstdint>

#include "app/window_view.h"

class GuestCpu;

struct TouchEntries {
  uint64_t begin = 0;  // guest addresses; 0 when the game lacks the native
  uint64_t move = 0;
  uint64_t end = 0;
};

class TouchForwarder {
 public:
  TouchForwarder(GuestCpu& cpu, uint64_t env, uint64_t activity, const TouchEntries& entries)
      : cpu_(cpu), env_(env), activity_(activity), entries_(entries) {}

  bool CanBegin() const { return entries_.begin != 0; }
  bool CanEnd() const { return entries_.end != 0; }
  bool Held() const { return held_; }

  // The mouse's own touch: Begin holds it, End releases it.
  void Begin(TouchPoint p);
  void Move(TouchPoint p);
  void End(TouchPoint p);
  // Scheduled taps: the same natives, without holding the mouse's touch.
  void TapDown(TouchPoint p);
  void TapUp(TouchPoint p);
  // Ends a held touch at its last position; afterwards nothing is held.
  void FocusLost();

 private:
  void Send(uint64_t entry, TouchPoint p, bool end);

  GuestCpu& cpu_;
  uint64_t env_;
  uint64_t activity_;
  TouchEntries entries_;
  bool held_ = false;
  TouchPoint last_;
};
