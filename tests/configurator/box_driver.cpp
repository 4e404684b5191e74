// Shows the program's message boxes on the display of its environment and
// prints the answers: "yes" or "no" per question, then "told" once the
// notice is closed; exit code 3 when GTK cannot start there.
// With "quit-waiting <file>" (standard error into the file), SDL has taken a SIGTERM first: every box, then every
// file dialog, titled "After quit: ...", is asked for, and what came back is
// printed; none of them may open.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "configurator/file_pickers.h"
#include "configurator/gtk_session.h"
#include "configurator/message_boxes.h"

namespace {

int AfterQuit(const char *errors) {
  const int fd = open(errors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return 5;
  if (SDL_Init(SDL_INIT_EVENTS) != 0) return 4;
  // SDL's handler only marks it; the window's loop would see the quit later.
  raise(SIGTERM);
  DesktopMessageBoxes boxes;
  GtkFileDialogs dialogs;
  const std::vector<FileFilter> filters = {{"QXV Save Files (*.dat;*.zip)", "*.dat;*.zip"}};
  std::string answers;
  answers += boxes.AskYesNo("After quit: Delete version folder", "Delete version \"1.0\"?", BoxIcon::kWarning)
                 ? "yes"
                 : "no";
  boxes.Tell("After quit: Export failed", "Could not write the backup.", BoxIcon::kWarning);
  answers += " told";
  std::vector<std::string> paths;
  answers += dialogs.OpenFiles("After quit: Import save file", filters, true, paths) ? " picked" : " none";
  std::string path;
  answers += dialogs.OpenFolder("After quit: Select folder", path) ? " picked" : " none";
  size_t filter = 0;
  answers += dialogs.SaveFile("After quit: Export save file", filters, "character.2.dat", path, filter) ? " picked"
                                                                                                         : " none";
  std::printf("%s", answers.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (!StartGtk()) return 3;
  if (argc > 2 && std::string(argv[1]) == "quit-waiting") return AfterQuit(argv[2]);
  DesktopMessageBoxes boxes;
  std::string answers;
  answers += boxes.AskYesNo("Delete version folder", "Delete version \"1.0\"?", BoxIcon::kWarning) ? "yes" : "no";
  answers += boxes.AskYesNo("Export save file", "character.2.dat already exists.\nDo you want to replace it?",
                            BoxIcon::kWarning)
                 ? " yes"
                 : " no";
  boxes.Tell("Export failed", "Could not write the backup.", BoxIcon::kWarning);
  answers += " told";
  std::printf("%s", answers.c_str());
  return 0;
}
