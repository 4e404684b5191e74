/*
 * Shows a question or notice through a chain of fallbacks: GTK's dialog, then SDL's box, then
 * standard error. A termination watch made before anything is shown lets an end request skip or
 * close the box. Every path ends in a BoxOutcome, and AskYesNo turns only kYes into a yes.
 */
#include "configurator/message_boxes.h"

#include <SDL2/SDL.h>

#include <cstdio>

#include "configurator/gtk_session.h"
#include "platform/termination_watch.h"

namespace {

constexpr int kYes = 1;
constexpr int kNo = 0;

Uint32 IconFlag(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kWarning:
      return SDL_MESSAGEBOX_WARNING;
    case BoxIcon::kError:
      return SDL_MESSAGEBOX_ERROR;
    case BoxIcon::kInformation:
      break;
  }
  return SDL_MESSAGEBOX_INFORMATION;
}

}  // namespace

BoxOutcome ShowSdlMessageBox(const BoxRequest &box) {
  // Return and Escape both land on No: a stray key never confirms.
  const SDL_MessageBoxButtonData question[] = {
      {0, kYes, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
  };
  const SDL_MessageBoxButtonData notice[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kYes, "OK"},
  };
  SDL_MessageBoxData data{};
  // Left to right keeps Yes before No, in the order the button arrays list them.
  data.flags = IconFlag(box.icon) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = box.parent;
  data.title = box.title.c_str();
  data.message = box.text.c_str();
  data.numbuttons = box.question ? 2 : 1;
  data.buttons = box.question ? question : notice;
  // Any id other than kYes, including -1 from a box closed without a button, reads as No below.
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return BoxOutcome::kNotShown;
  return pressed == kYes ? BoxOutcome::kYes : BoxOutcome::kNo;
}

void PrintUnshownBox(const BoxRequest &box, bool ending) {
  std::fprintf(stderr, "[QXV] %s: %s\n", box.title.c_str(), box.text.c_str());
  if (!box.question) return;
  std::fprintf(stderr, ending ? "[QXV] The program is ending; the answer is No.\n"
                              : "[QXV] No message box could be shown; the answer is No.\n");
}

BoxOutcome DesktopMessageBoxes::Show(BoxRequest box) {
  // Installed before the look at the queue, so no request falls between the two.
  platform::TerminationWatch watch;
  box.end_fd = watch.fd();
  BoxOutcome outcome = QuitWaiting() ? BoxOutcome::kEnding : ShowGtkMessageBox(box);
  // GTK could not show the box, but an end was requested meanwhile: SDL's box is skipped, as it
  // cannot be closed from outside.
  if (outcome == BoxOutcome::kNotShown && watch.Requested()) outcome = BoxOutcome::kEnding;
  if (outcome == BoxOutcome::kNotShown) outcome = ShowSdlMessageBox(box);
  // Both unanswered cases leave a trace on standard error, and a question is reported there as No.
  if (outcome == BoxOutcome::kNotShown || outcome == BoxOutcome::kEnding) {
    PrintUnshownBox(box, outcome == BoxOutcome::kEnding);
  }
  return outcome;
}

bool DesktopMessageBoxes::AskYesNo(const std::string &title, const std::string &text, BoxIcon icon) {
  // kNo, kNotShown and kEnding all answer No.
  return Show({title, text, icon, true, parent_}) == BoxOutcome::kYes;
}

void DesktopMessageBoxes::Tell(const std::string &title, const std::string &text, BoxIcon icon) {
  Show({title, text, icon, false, parent_});
}
