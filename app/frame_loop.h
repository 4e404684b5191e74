#pragma once
// The game's frame loop on the main thread: events, scheduled automation,
// input and tasks into the game, the game's frame, dumps, presentation,
// pacing, the window title and stop limits; then the closing summaries and
// the end of the process.
#include "app/game_boot.h"
#include "app/launch_options.h"
#include "app/startup_steps.h"
#include "config/pc_config.h"

// Runs until the game asks to exit, the window closes or a stop limit is
// reached, then ends the process without running destructors: exit code 0,
// or 1 when a requested frame dump was not written.
[[noreturn]] void RunFrameLoopAndExit(GameSession& session, LaunchOptions& options, const PcConfig& config,
                                      GameWindow& window);
