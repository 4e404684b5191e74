#include "configurator/gtk_session.h"

#include <gtk/gtk.h>

bool StartGtk() {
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
