#include "app/window_view.h"

#include <algorithm>

TouchPoint MapMouseToRender(float mouseX, float mouseY, const PictureGeometry& g) {
  float px = static_cast<float>(g.windowPixelWidth) * mouseX / static_cast<float>(std::max(1, g.windowPointWidth));
  float py = static_cast<float>(g.windowPixelHeight) * mouseY / static_cast<float>(std::max(1, g.windowPointHeight));
  float nx = (px - static_cast<float>(g.presentX)) / static_cast<float>(std::max(1, g.presentWidth));
  float ny = (py - static_cast<float>(g.presentY)) / static_cast<float>(std::max(1, g.presentHeight));
  nx = std::clamp(nx, 0.0f, 1.0f);
  ny = std::clamp(ny, 0.0f, 1.0f);
  return {static_cast<float>(g.renderWidth) * nx, static_cast<float>(g.renderHeight) * ny};
}
