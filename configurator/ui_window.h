#pragma once
// The small window layer under the program's windows: the screen's DPI, a
// decorated SDL window placed in the usable area, the program's icon, the
// Cairo back buffer copied into it, and the mailbox through which worker
// threads reach it.
#include <SDL2/SDL.h>
#include <cairo/cairo.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Xft.dpi of the X display, else 96; never below 96.
uint32_t ReadSystemDpi();
// The same rule for the text of an X resource database (null: none).
uint32_t DpiFromResources(const char* resources);

// False when the desktop has switched animations off; true when it says
// nothing.
bool SystemAnimationsEnabled();

// A DIP length in device pixels, rounded half away from zero.
int DipToPixels(double dip, uint32_t dpi);

// Left or top edge that centres `outer` in the usable span [start, start +
// extent): the span's start when the window does not fit.
int CentredOrigin(int start, int extent, int outer);

// A hidden decorated window of the client size in pixels, centred in the
// usable bounds of the first display; null on failure.
SDL_Window* CreateUiWindow(const char* title, int clientWidth, int clientHeight);

// Puts the program's own icon on `window`; false when it cannot.
bool SetProgramIcon(SDL_Window* window);

// Copies the RGB24 back buffer into the window surface and shows it.
bool PresentBackBuffer(SDL_Window* window, cairo_surface_t* backBuffer);

// One payload from a worker, owned by whoever holds it; `kind` tells the
// window what it is.
struct MailboxMessage {
  virtual ~MailboxMessage() = default;
  int kind = 0;
  int code = 0;
};

// Worker threads post here; the window reads its own SDL event type. Once
// Close() returns nothing more is posted and every pending payload is freed.
class UiMailbox {
 public:
  UiMailbox();
  uint32_t EventType() const { return event_type_; }
  // Shared with workers that check it themselves between steps.
  std::shared_ptr<std::atomic<bool>> AliveFlag() const { return alive_; }
  // False (and the message freed) when the window is gone or SDL refused.
  bool Post(std::unique_ptr<MailboxMessage> message);
  // Takes the payload out of one of this mailbox's events.
  std::unique_ptr<MailboxMessage> Take(const SDL_Event& event) const;
  void Close();

 private:
  std::mutex post_mutex_;  // orders posts against Close
  std::shared_ptr<std::atomic<bool>> alive_;
  uint32_t event_type_;
};
