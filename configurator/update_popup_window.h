#pragma once
// The update popup: a second window over the configurator that offers one
// release and shows its download and installation. It runs its own loop and
// returns when the user has decided.
#include <SDL2/SDL.h>
#include <cairo/cairo.h>

#include <string>

#include "configurator/update_popup_state.h"

class ConfiguratorState;

inline constexpr const char* kUpdatePopupTitle = "Zentoro PC \xE2\x80\x94 Update";

// 0 later, 1 skip this version, 2 restart into the update. Answers 0 when
// the window cannot be made.
int ShowUpdatePopup(ConfiguratorState& owner, bool autoStart);

// The whole client area, `width` x `height` pixels.
void PaintUpdatePopup(cairo_t* cr, int width, int height, const UpdatePopupState& state,
                      const std::string& currentVersion);

// One event of the popup's loop; `wakeType` is the event its worker reports
// with. The owner's mailbox reaches the owner, and the release page opens
// through it; other events of the owner's window are dropped, so it stays
// inert.
void HandleUpdatePopupEvent(UpdatePopupState& state, const SDL_Event& event, uint32_t popupWindowId, uint32_t wakeType,
                            ConfiguratorState& owner, bool& repaint);
