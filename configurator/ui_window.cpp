/*
 * Reads the screen's DPI from X resources and the desktop's animation switch from GSettings, turns
 * DIP lengths into pixels, and opens a hidden SDL window centred in the usable area with the
 * embedded icon. Each frame is drawn into a Cairo RGB24 image that is then copied to the window
 * surface. UiMailbox carries heap payloads from worker threads to the UI thread as SDL user
 * events: Post hands the pointer to the event queue, Take rewraps it on the UI thread, and Close
 * stops further posting and frees whatever is still queued.
 */
#include "configurator/ui_window.h"

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "configurator/embedded_assets.h"

// A missing resource, a value strtod cannot read (it gives 0), a non-finite one or one of 10000 or
// more all leave 96. The result is rounded, then raised to at least 96: 144.4 gives 144 and 72
// gives 96.
uint32_t DpiFromResources(const char* resources) {
  double dpi = 96.0;
  if (resources) {
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
      const double read = std::strtod(value.addr, nullptr);
      if (std::isfinite(read) && read < 10000) dpi = read;
    }
    if (db) XrmDestroyDatabase(db);
  }
  return dpi < 96.0 ? 96u : static_cast<uint32_t>(std::lround(dpi));
}

uint32_t ReadSystemDpi() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 96;
  const uint32_t dpi = DpiFromResources(XResourceManagerString(display));
  XCloseDisplay(display);
  return dpi;
}

bool SystemAnimationsEnabled() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return true;
  // Looked up first: opening a schema that is not installed aborts.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return true;
  bool enabled = true;
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    enabled = g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return enabled;
}

// Example: 34 DIP at 144 DPI is 51 pixels, and 3 DIP at 144 DPI is 4.5, rounded to 5.
int DipToPixels(double dip, uint32_t dpi) { return static_cast<int>(std::lround(dip * dpi / 96.0)); }

int CentredOrigin(int start, int extent, int outer) {
  // Integer division: a span of 1920 and a window of 460 give an offset of 730, and an odd
  // difference loses the half pixel.
  const int offset = (extent - outer) / 2;
  return offset > 0 ? start + offset : start;
}

SDL_Window* CreateUiWindow(const char* title, int clientWidth, int clientHeight) {
  SDL_Rect usable{0, 0, clientWidth, clientHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  // Made in its centred place: SDL replaces the window at its first paint,
  // and when that comes before the window's first events are handled, the
  // new one goes where the window was made.
  SDL_Window* window = SDL_CreateWindow(title, CentredOrigin(usable.x, usable.w, clientWidth),
                                        CentredOrigin(usable.y, usable.h, clientHeight), clientWidth, clientHeight,
                                        SDL_WINDOW_HIDDEN);
  if (!window) return nullptr;
  // Borders are only known once the window exists. The frame (client plus borders) is centred, and
  // the client is placed inside it: with left 1, right 1 and top 30, the client starts 1 and 30
  // pixels into the frame.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  const int x = CentredOrigin(usable.x, usable.w, clientWidth + left + right);
  const int y = CentredOrigin(usable.y, usable.h, clientHeight + top + bottom);
  SDL_SetWindowPosition(window, x + left, y + top);
  return window;
}

bool SetProgramIcon(SDL_Window* window) {
  const EmbeddedAsset png = ProgramIconPng();
  SurfacePtr picture = LoadBitmapFromMemory(png.data, png.size);
  if (!window || !picture) return false;
  const int width = cairo_image_surface_get_width(picture.get());
  const int height = cairo_image_surface_get_height(picture.get());
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return false;
  cairo_surface_flush(picture.get());
  const unsigned char* data = cairo_image_surface_get_data(picture.get());
  const int stride = cairo_image_surface_get_stride(picture.get());
  // Cairo keeps colours multiplied by alpha; SDL wants them straight.
  for (int y = 0; y < height; ++y) {
    const uint32_t* from = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint32_t* to = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(icon->pixels) +
                                               static_cast<size_t>(y) * icon->pitch);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = from[x];
      const uint32_t a = p >> 24;
      // Rounded division back to straight colour: channel 64 at alpha 128 gives (64·255 + 64) /
      // 128 = 128. The clamp holds channels above alpha to 255, and fully transparent pixels
      // become 0.
      auto straight = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      to[x] = (a << 24) | (straight((p >> 16) & 0xFF) << 16) | (straight((p >> 8) & 0xFF) << 8) | straight(p & 0xFF);
    }
  }
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
  return true;
}

bool PresentBackBuffer(SDL_Window* window, cairo_surface_t* backBuffer) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target || !backBuffer) return false;
  cairo_surface_flush(backBuffer);
  // Only the area both surfaces cover is copied, so neither is read or written past its size.
  const int width = std::min(target->w, cairo_image_surface_get_width(backBuffer));
  const int height = std::min(target->h, cairo_image_surface_get_height(backBuffer));
  // Cairo's RGB24 is SDL's RGB888 in memory; other window formats are converted.
  const int rc = SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, cairo_image_surface_get_data(backBuffer),
                                   cairo_image_surface_get_stride(backBuffer), target->format->format, target->pixels,
                                   target->pitch);
  return rc == 0 && SDL_UpdateWindowSurface(window) == 0;
}

UiMailbox::UiMailbox()
    : alive_(std::make_shared<std::atomic<bool>>(true)), event_type_(SDL_RegisterEvents(1)) {}

bool UiMailbox::Post(std::unique_ptr<MailboxMessage> message) {
  std::lock_guard<std::mutex> lock(post_mutex_);
  // Returning false here frees the message through the unique_ptr; (uint32_t)-1 is what
  // SDL_RegisterEvents gives when no event type was left.
  if (!alive_->load() || event_type_ == static_cast<uint32_t>(-1)) return false;
  SDL_Event event{};
  event.type = event_type_;
  event.user.code = message->kind;
  event.user.data1 = message.get();
  if (SDL_PushEvent(&event) != 1) return false;
  // Ownership passes to the queued event only once SDL has accepted it; Take or Close frees it
  // later.
  message.release();
  return true;
}

std::unique_ptr<MailboxMessage> UiMailbox::Take(const SDL_Event& event) const {
  // Each call makes a new owner of the same pointer, so it must be called once per event.
  if (event.type != event_type_) return nullptr;
  return std::unique_ptr<MailboxMessage>(static_cast<MailboxMessage*>(event.user.data1));
}

void UiMailbox::Close() {
  {
    std::lock_guard<std::mutex> lock(post_mutex_);
    alive_->store(false);
  }
  if (event_type_ == static_cast<uint32_t>(-1)) return;
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, event_type_, event_type_) == 1) Take(event);
}
