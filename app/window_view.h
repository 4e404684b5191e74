#pragma once
// The window's view of the game's picture: mouse positions mapped through the
// letterboxed picture to render pixels.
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
