#pragma once
// The size rules of the graphics bridge as plain functions: the size the game
// draws at, and the window rectangle its picture is scaled into.

struct RenderSize {
  int width = 0;
  int height = 0;
  // The render height kept on resizes; 0 means free scaling.
  int fixedHeight = 0;
};

struct PresentRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// render_scale limited to [0.25, 4].
float ClampRenderScale(float scale);
// Whether a scale counts as 1 (no off-screen target on the free path).
bool IsUnitScale(float scale);
// The render size chosen at start-up: fixed height (times the scale, even,
// at least 360) when fixedInternalHeight > 0, else the window size scaled.
RenderSize ChooseRenderSize(int windowWidth, int windowHeight, float scale, int fixedInternalHeight);
// The width that keeps the window's aspect at a fixed height: even, at most
// 4096, otherwise at least height + 16.
int FixedPathWidth(int windowWidth, int windowHeight, int height);
// The window size times the scale, each side even and at least 2.
RenderSize FreeRenderSize(int windowWidth, int windowHeight, float scale);
// The part of the window that shows the picture, with black bars left and
// right or top and bottom when the aspects differ by 0.015 or more.
PresentRect ComputePresentRect(int windowWidth, int windowHeight, int renderWidth, int renderHeight);
