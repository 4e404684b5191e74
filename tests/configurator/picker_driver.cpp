// Opens the APK picker on the display of its environment and prints the
// chosen path; exit code 0 when a file was chosen, 1 when not, 3 without GTK.
#include <cstdio>

#include "configurator/file_pickers.h"

int main() {
  GtkFileDialogs dialogs;
  if (!dialogs.Available()) return 3;
  std::string path;
  bool picked =
      PickOpenFile(dialogs, "Select Zentoro APK", {{"Android APK (*.apk)", "*.apk"}, {"All Files (*.*)", "*.*"}}, path);
  std::printf("%s", path.c_str());
  return picked ? 0 : 1;
}
