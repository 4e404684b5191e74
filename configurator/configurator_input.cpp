// Typing into the configurator: focus on the edit fields by click and Tab,
// the editing keys and text, and the dropdown list's own loop while it is
// open over the window.
#include <algorithm>

#include "configurator/configurator_state.h"

void ConfiguratorState::FocusField(int field) {
  // Hidden fields cannot take focus; asking for one clears focus instead.
  if (field >= 0 && !model.EditFieldVisible(static_cast<EditField>(field))) field = -1;
  if (field == view.focused_field) return;
  view.focused_field = field;
  // SDL text input runs only while a field has focus, and only when there is a window.
  if (window) {
    if (field >= 0) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
    }
  }
  Invalidate();
}

bool ConfiguratorState::FieldButtonDown(int x, int y, bool shift) {
  int field = view.FieldAt(x, y);
  // Returns false so the caller can handle a click outside every field.
  if (field < 0) return false;
  FocusField(field);
  model.edit_fields[field].PlaceCaret(view.FieldOffsetAt(static_cast<EditField>(field), x), shift);
  Invalidate();
  return true;
}

bool ConfiguratorState::FieldKey(SDL_Keycode key, uint16_t modifiers) {
  const int focused = view.focused_field;
  if (key == SDLK_TAB) {
    // Tab walks the visible fields; without one visible it does nothing.
    int step = (modifiers & KMOD_SHIFT) ? kEditFieldCount - 1 : 1;
    int start = focused >= 0 ? focused : (step == 1 ? kEditFieldCount - 1 : 0);
    // The loop reaches i = kEditFieldCount, so the focused field itself is tried last; a lone
    // visible field gets reselected.
    for (int i = 1; i <= kEditFieldCount; ++i) {
      int f = (start + step * i) % kEditFieldCount;
      if (model.EditFieldVisible(static_cast<EditField>(f))) {
        FocusField(f);
        model.edit_fields[f].SelectAll();
        return true;
      }
    }
    return false;
  }
  if (focused < 0) return false;
  // Unhandled keys return false so the caller can use them.
  if (!model.edit_fields[focused].HandleKey(key, modifiers, *clipboard)) return false;
  Invalidate();
  return true;
}

bool ConfiguratorState::FieldText(const char* text) {
  const int focused = view.focused_field;
  if (focused < 0 || !model.edit_fields[focused].InsertText(text)) return false;
  Invalidate();
  return true;
}

int ConfiguratorState::ShowDropdownPopup(Control kind, const std::vector<std::string>& labels, int current) {
  // The list is anchored under the first hit region of this control.
  HitRegion region = view.FindHitRegion(kind, 0);
  PixelRect anchor{region.left, region.top, region.right - region.left, region.bottom - region.top};
  view.open_list.emplace(labels, current, anchor, view.dpi, view.ClientHeight());
  // When answer_dropdown is set, it answers the list in place of the event loop.
  if (answer_dropdown) {
    answer_dropdown(*view.open_list);
  } else {
    RunDropdownLoop();
  }
  // The result is read before the list is destroyed; TakeRow treats a negative row as a dismissal.
  int result = view.open_list->result();
  view.open_list.reset();
  Invalidate();
  return result;
}

void ConfiguratorState::RunDropdownLoop() {
  // Without a window, the list returns whatever result it was built with.
  if (!window) return;
  DropdownList& list = *view.open_list;
  uint32_t windowId = SDL_GetWindowID(window);
  Invalidate();
  while (!list.done() && !quit) {
    if (needs_paint) PaintWindow();
    RunDueTimers(SDL_GetTicks64());
    // A negative wait means no timer is due, so the loop waits indefinitely. Otherwise it waits at
    // least 1 ms so the loop does not spin.
    int wait = MillisecondsToNextTimer(SDL_GetTicks64());
    SDL_Event event;
    if (!(wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, std::max(wait, 1)))) continue;
    bool repaint = false;
    switch (event.type) {
      case SDL_QUIT:
        list.FocusLost();
        SDL_PushEvent(&event);  // the main loop still has to see it
        break;
      case SDL_WINDOWEVENT:
        // Events for other windows are ignored.
        if (event.window.windowID != windowId) break;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST || event.window.event == SDL_WINDOWEVENT_CLOSE) {
          repaint = list.FocusLost();
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) repaint = true;
        break;
      case SDL_MOUSEMOTION:
        repaint = list.MouseMove(event.motion.x, event.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) repaint = list.ButtonDown(event.button.x, event.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) repaint = list.ButtonUp(event.button.x, event.button.y);
        break;
      case SDL_MOUSEWHEEL: {
        repaint = list.Wheel(event.wheel.y);
        int mx = 0, my = 0;
        // Scrolling moves the rows under a pointer that stayed still, so hover is placed again
        // from the current position.
        SDL_GetMouseState(&mx, &my);
        list.MouseMove(mx, my);
        break;
      }
      case SDL_KEYDOWN:
        repaint = list.Key(event.key.keysym.sym);
        break;
      default:
        // Only mailbox events are handled while the list is open; every other event type is
        // consumed and dropped.
        if (event.type == mailbox->EventType()) HandleEvent(event);
        break;
    }
    if (repaint) Invalidate();
  }
}
