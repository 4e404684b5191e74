/*
 * Implements FileDialogs with GTK's native file chooser. Each method first starts GTK, then
 * installs a termination watch before it checks QuitWaiting. It builds a modal chooser limited to
 * local files and runs it through RunChooser, which turns a termination request into a cancel. It
 * reads the chosen paths only on accept, and finally releases the chooser and drains pending GTK
 * events. Filters are added in their given order, which lets SaveFile map the selected filter back
 * to its index.
 */
#include <gtk/gtk.h>

#include "configurator/file_pickers.h"
#include "configurator/gtk_session.h"
#include "platform/termination_watch.h"

namespace {

// The returned pointers are used only to compare against the chooser's selected filter. Selecting
// the first one makes the dialog open on the first row.
std::vector<GtkFileFilter *> AddFilters(GtkFileChooser *chooser, const std::vector<FileFilter> &filters) {
  std::vector<GtkFileFilter *> added;
  for (const FileFilter &f : filters) {
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.description.c_str());
    for (const std::string &pattern : SplitFilterPatterns(f.patterns)) {
      // Each ';'-separated pattern goes in case-insensitive form, so "GAME.APK" shows under
      // "*.apk".
      gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(pattern).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
    added.push_back(filter);
  }
  if (!added.empty()) gtk_file_chooser_set_filter(chooser, added.front());
  return added;
}

std::vector<std::string> ChosenPaths(GtkFileChooser *chooser) {
  std::vector<std::string> out;
  // GTK returns a new list of newly allocated strings. Each string is copied into `out` and freed,
  // and then the list itself is freed.
  GSList *names = gtk_file_chooser_get_filenames(chooser);
  for (GSList *it = names; it != nullptr; it = it->next) {
    out.emplace_back(static_cast<const char *>(it->data));
    g_free(it->data);
  }
  g_slist_free(names);
  return out;
}

GtkFileChooserNative *NewChooser(const std::string &title, GtkFileChooserAction action, const char *accept) {
  GtkFileChooserNative *native = gtk_file_chooser_native_new(title.c_str(), nullptr, action, accept, "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // Local-only makes the returned names plain filesystem paths.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native), TRUE);
  return native;
}

// A request to end the program closes the chooser unanswered, as it does a box.
bool RunChooser(GtkFileChooserNative *native, const platform::TerminationWatch &watch) {
  // When the watch's descriptor fires, the lambda hides the chooser so that run returns. ended()
  // then makes even an accepted answer count as a cancel.
  CloseOnEnd end(watch.fd(), [native] { gtk_native_dialog_hide(GTK_NATIVE_DIALOG(native)); });
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
  return response == GTK_RESPONSE_ACCEPT && !end.ended();
}

void CloseChooser(GtkFileChooserNative *native) {
  g_object_unref(native);
  DrainGtkEvents();
}

}  // namespace

bool GtkFileDialogs::Available() { return StartGtk(); }

bool GtkFileDialogs::OpenFiles(const std::string &title, const std::vector<FileFilter> &filters, bool multiple,
                               std::vector<std::string> &paths) {
  if (!Available()) return false;
  // Installed before the look at the queue, so no request falls between the two.
  platform::TerminationWatch watch;
  if (QuitWaiting()) return false;
  GtkFileChooserNative *native = NewChooser(title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  AddFilters(chooser, filters);
  bool ok = RunChooser(native, watch);
  // `paths` is written only on accept, so a cancel leaves the caller's list as it was.
  if (ok) paths = ChosenPaths(chooser);
  CloseChooser(native);
  // An accepted dialog with no file chosen still returns false.
  return ok && !paths.empty();
}

bool GtkFileDialogs::OpenFolder(const std::string &title, std::string &path) {
  if (!Available()) return false;
  // Installed before the look at the queue, so no request falls between the two.
  platform::TerminationWatch watch;
  if (QuitWaiting()) return false;
  GtkFileChooserNative *native = NewChooser(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(native);
  bool ok = RunChooser(native, watch);
  std::vector<std::string> chosen;
  if (ok) chosen = ChosenPaths(chooser);
  CloseChooser(native);
  // A cancel leaves `chosen` empty, so `path` is left untouched.
  if (chosen.empty()) return false;
  path = chosen.front();
  return true;
}

bool GtkFileDialogs::SaveFile(const std::string &title, const std::vector<FileFilter> &filters,
                              const std::string &defaultName, std::string &path, size_t &filterIndex) {
  if (!Available()) return false;
  // Installed before the look at the queue, so no request falls between the two.
  platform::TerminationWatch watch;
  if (QuitWaiting()) return false;
  GtkFileChooserNative *native = NewChooser(title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(native);
  // The overwrite question comes after the extension is added, not here.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  std::vector<GtkFileFilter *> added = AddFilters(chooser, filters);
  // An empty default name leaves the chooser's name field as GTK sets it.
  if (!defaultName.empty()) gtk_file_chooser_set_current_name(chooser, defaultName.c_str());
  bool ok = RunChooser(native, watch);
  std::vector<std::string> chosen;
  if (ok) {
    chosen = ChosenPaths(chooser);
    GtkFileFilter *selected = gtk_file_chooser_get_filter(chooser);
    // If the selected filter matches none of those added, for example when there are no filters,
    // the index stays 0. Example: with three filters and the second selected, the index is 1,
    // which later adds ".zip".
    filterIndex = 0;
    for (size_t i = 0; i < added.size(); ++i) {
      if (added[i] == selected) filterIndex = i;
    }
  }
  CloseChooser(native);
  if (chosen.empty()) return false;
  path = chosen.front();
  return true;
}
