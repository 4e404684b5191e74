#pragma once
// The game's one SDL window in its three modes (0 windowed, 1 borderless,
// 2 fullscreen): where it goes on its display and how big it is. Main thread.
#include <SDL2/SDL.h>

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct BorderSizes {
  int top = 31;
  int left = 8;
  int bottom = 8;
  int right = 8;
};

// The client rectangle for `mode`. Borderless and fullscreen cover the
// display; windowed mode takes the requested size (a side below 1: 90% of the
// usable area at 16:9), shrunk to fit the usable area inside the frame,
// never below 640 x 360, never portrait, centred.
WindowRect WindowRectForMode(int mode, int requestedWidth, int requestedHeight, const SDL_Rect& display,
                             const SDL_Rect& usable, const BorderSizes& borders);

// A size asked for while the game runs: one larger than the usable area
// inside the frame shrinks to fit it, keeping its shape, as the windowed
// mode's requested size does, but never below 640 x 360 (a shape too thin
// for both gets the room on its long side and 640 or 360 on the other); a
// smaller one stays as asked.
void FitSizeToDisplay(int& width, int& height, const SDL_Rect& display, const SDL_Rect& usable,
                      const BorderSizes& borders);

class WindowPlacer {
 public:
  // The three values belong to main: the size to restore in windowed mode
  // (0: automatic) and the mode applied last.
  WindowPlacer(SDL_Window* window, int& rememberedWidth, int& rememberedHeight, int& currentWindowMode)
      : window_(window),
        rememberedWidth_(rememberedWidth),
        rememberedHeight_(rememberedHeight),
        currentWindowMode_(currentWindowMode) {}

  // Applies `mode` on the display the window is on and logs the result.
  void PlaceWindowOnDisplay(int mode);

  // FitSizeToDisplay on the display the window is on, with its frame.
  void FitToDisplay(int& width, int& height) const;

 private:
  SDL_Window* window_;
  int& rememberedWidth_;
  int& rememberedHeight_;
  int& currentWindowMode_;
};
