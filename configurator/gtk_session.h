#pragma once
// GTK 3 for the file pickers and message dialogs, shared by both.
#include <functional>

// Starts GTK once per process (the first call decides); false when it cannot
// start, as without a display. GTK never touches the process locale.
bool StartGtk();

// Lets GTK finish closing a dialog before control goes back to SDL.
void DrainGtkEvents();

// A quit already waiting for the window's loop: a signal SDL took, or the
// window closed, while the command ran. No dialog opens then.
bool QuitWaiting();

// While it lives, `close` runs inside the dialog's own loop once `end_fd`
// (a TerminationWatch's) is readable, so the dialog closes unanswered.
class CloseOnEnd {
 public:
  CloseOnEnd(int end_fd, std::function<void()> close);
  ~CloseOnEnd();
  CloseOnEnd(const CloseOnEnd &) = delete;
  CloseOnEnd &operator=(const CloseOnEnd &) = delete;

  // Whether the dialog was closed this way.
  bool ended() const { return ended_; }

 private:
  static int Fire(int fd, unsigned condition, void *self);

  std::function<void()> close_;
  unsigned source_ = 0;
  bool ended_ = false;
};
