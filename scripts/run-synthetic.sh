#!/usr/bin/env bash
# First run on a fresh machine: installs what is needed, builds qxv_pc and the
# synthetic game (the project's own small stand-in for the real game), lays it
# out like a user's installation under build/synthetic-game, and runs it: in a
# window when a display is available, otherwise under Xvfb with a frame dump.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! scripts/setup.sh; then
  echo "Installing the build packages (needs root)..."
  sudo scripts/setup.sh
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target qxv_pc qxv_synthetic_layout

layout="$PWD/build/synthetic-game"
rm -rf "$layout"
settings=$(build/tests/app/qxv_synthetic_layout "$layout" build/tests/app)
echo "Synthetic game laid out in $layout (settings: $settings)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting qxv_pc in a window; close it to stop."
  exec build/qxv_pc --config "$settings" --play "$@"
fi

picture="$layout/frame-120.png"
echo "No display: running 120 frames under Xvfb."
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" xvfb-run -a -s "-screen 0 1280x720x24 -noreset" \
  build/qxv_pc --config "$settings" --max-frames 120 --tap-at-sec 0.3 0.25 0.25 --dump-frame 120 "$picture" "$@"
echo "The 120th frame is in $picture"
