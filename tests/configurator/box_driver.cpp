// Shows the program's message boxes on the display of its environment and
// prints the answers: "yes" or "no" per question, then "told" once the
// notice is closed; exit code 3 when GTK cannot start there.
#include <cstdio>
#include <string>

#include "configurator/gtk_session.h"
#include "configurator/message_boxes.h"

int main() {
  if (!StartGtk()) return 3;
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
