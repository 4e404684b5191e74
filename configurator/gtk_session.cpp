/*
 * Helpers around native dialogs: GTK starts once and is drained after each dialog, SDL's queue is
 * peeked for a waiting quit, and a GLib descriptor watch closes a dialog from inside its own loop.
 */
#include "configurator/gtk_session.h"

#include <SDL2/SDL.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <utility>

bool StartGtk() {
  // Runs once per process; a failed start is remembered, not retried.
  static const bool started = [] {
    // GTK would otherwise switch the whole process to the user's locale.
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return started;
}

void DrainGtkEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool QuitWaiting() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

CloseOnEnd::CloseOnEnd(int end_fd, std::function<void()> close) : close_(std::move(close)) {
  if (end_fd < 0) return;
  source_ = g_unix_fd_add(
      end_fd, G_IO_IN,
      [](gint fd, GIOCondition condition, gpointer self) -> gboolean {
        return Fire(fd, static_cast<unsigned>(condition), self);
      },
      this);
}

CloseOnEnd::~CloseOnEnd() {
  if (source_ != 0) g_source_remove(source_);
}

int CloseOnEnd::Fire(int, unsigned, void *self) {
  auto *watch = static_cast<CloseOnEnd *>(self);
  watch->ended_ = true;
  // Zeroed first: returning G_SOURCE_REMOVE drops the source, so the destructor must not remove it
  // again.
  watch->source_ = 0;
  watch->close_();
  return G_SOURCE_REMOVE;
}
