#pragma once
// The window's view of the game's picture: a new window size resizes the
// render target and, when the render size changes, tells the game; mouse
// positions map through the letterboxed picture to render pixels. Main thread.
#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <utility>

class GlesBridge;
class GuestCpu;

struct TouchPoint {
  float x = 0;
  float y = 0;
};

struct PictureGeometry {
  int windowPointWidth = 0;  // window size in points, as mouse events give it
  int windowPointHeight = 0;
  int windowPixelWidth = 0;
  int windowPixelHeight = 0;
  int presentX = 0;  // where the picture lies in the window, in pixels
  int presentY = 0;
  int presentWidth = 0;
  int presentHeight = 0;
  int renderWidth = 0;
  int renderHeight = 0;
};

// A mouse position in window points as a touch in render pixels; positions
// on the black bars land on the nearest edge of the picture.
TouchPoint MapMouseToRender(float mouseX, float mouseY, const PictureGeometry& g);

// Where the game hears of a new view size.
struct ViewChangeTarget {
  GuestCpu* cpu = nullptr;
  uint64_t env = 0;
  uint64_t activity = 0;
  uint64_t onViewChanged = 0;  // guest address of onViewChangedJNI
  // Recognised builds: starts the GUI-layout restore before the game hears.
  std::function<void()> startLayoutRestore;
};

class WindowView {
 public:
  // `pixelWidth` and `pixelHeight` belong to main: the window's current
  // size in pixels.
  WindowView(SDL_Window* window, GlesBridge& bridge, int& pixelWidth, int& pixelHeight)
      : window_(window), bridge_(bridge), pixelWidth_(pixelWidth), pixelHeight_(pixelHeight) {}

  // Set once the game is booted; before that a resize only resizes.
  void SetViewChangeTarget(ViewChangeTarget target) { target_ = std::move(target); }

  // The window has a new pixel size; `reason` names the cause in the log.
  void ApplyWindowResize(int width, int height, const char* reason);
  TouchPoint WindowToTouchCoords(float mouseX, float mouseY) const;

 private:
  SDL_Window* window_;
  GlesBridge& bridge_;
  int& pixelWidth_;
  int& pixelHeight_;
  ViewChangeTarget target_;
};
