#include "configurator/message_boxes.h"

#include <SDL2/SDL.h>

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

// The id of the pressed button, or `fallback` when no box could be shown or
// it was closed without a button.
int ShowBox(SDL_Window *parent, const std::string &title, const std::string &text, BoxIcon icon,
            const SDL_MessageBoxButtonData *buttons, int count, int fallback) {
  SDL_MessageBoxData data{};
  data.flags = IconFlag(icon) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = parent;
  data.title = title.c_str();
  data.message = text.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return fallback;
  return pressed;
}

}  // namespace

bool SdlMessageBoxes::AskYesNo(const std::string &title, const std::string &text, BoxIcon icon) {
  // Return and Escape both land on No: a stray key never confirms.
  const SDL_MessageBoxButtonData buttons[] = {
      {0, kYes, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
  };
  return ShowBox(parent_, title, text, icon, buttons, 2, kNo) == kYes;
}

void SdlMessageBoxes::Tell(const std::string &title, const std::string &text, BoxIcon icon) {
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kYes, "OK"},
  };
  ShowBox(parent_, title, text, icon, buttons, 1, kYes);
}
