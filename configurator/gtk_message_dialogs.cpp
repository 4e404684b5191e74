/*
 * Shows a BoxRequest as a modal GTK message dialog and maps the answer to a BoxOutcome.
 * MessageType picks the dialog type from the icon and the question flag, and StayAbove ties the
 * dialog to the SDL window on X11. While the dialog runs, a CloseOnEnd guard answers it with no
 * response when the request's end descriptor fires, and that outcome becomes kEnding.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "configurator/gtk_session.h"
#include "configurator/message_boxes.h"

namespace {

GtkMessageType MessageType(const BoxRequest &box) {
  switch (box.icon) {
    case BoxIcon::kWarning:
      return GTK_MESSAGE_WARNING;
    case BoxIcon::kError:
      return GTK_MESSAGE_ERROR;
    case BoxIcon::kInformation:
      break;
  }
  // An information icon gives a question type for yes/no boxes and a plain info type otherwise.
  return box.question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
}

// Keeps the dialog above the SDL window when both live on the same X server.
void StayAbove(GtkWidget *dialog, SDL_Window *parent) {
  if (parent == nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(parent, &info) || info.subsystem != SDL_SYSWM_X11) return;
  GdkDisplay *display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  // Wraps SDL's X window id in a GdkWindow so the dialog can be made transient for it.
  GdkWindow *foreign = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
  if (foreign == nullptr) return;
  // The dialog is realized first, because an unrealized widget has no GdkWindow to set as
  // transient.
  gtk_widget_realize(dialog);
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
  g_object_unref(foreign);
}

}  // namespace

BoxOutcome ShowGtkMessageBox(const BoxRequest &box) {
  if (!StartGtk()) return BoxOutcome::kNotShown;
  // The text goes in as plain text, never as markup.
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageType(box),
                                             box.question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s",
                                             box.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Return lands on No and Escape closes: a stray key never confirms.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), box.question ? GTK_RESPONSE_NO : GTK_RESPONSE_OK);
  StayAbove(dialog, box.parent);
  gint response = GTK_RESPONSE_NONE;
  bool ended = false;
  {
    // The guard lives in this block so it is gone before the dialog is destroyed.
    CloseOnEnd end(box.end_fd, [dialog] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NONE); });
    response = gtk_dialog_run(GTK_DIALOG(dialog));
    ended = end.ended();
  }
  gtk_widget_destroy(dialog);
  DrainGtkEvents();
  if (ended) return BoxOutcome::kEnding;
  // Only Yes or OK count as yes. A dialog closed by the window manager, or any other response,
  // gives kNo.
  return response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK ? BoxOutcome::kYes : BoxOutcome::kNo;
}
