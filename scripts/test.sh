#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
# The tests run under a virtual X display with SDL's dummy audio driver, so a
# machine without a display passes too. Every stage runs even when one before
# it failed; the end lists each stage's result, and the exit code is non-zero
# when any stage did not pass.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

# Limits per test only end a hang: the tests carry their own, the rest get ctest's.
run_tests() {
  (cd build && SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x720x24 -noreset" \
    ctest --output-on-failure -j "$(nproc)" --timeout 900)
}

# The build the tests run takes only line tables as debug information (-g1
# instead of -g): a backtrace still names files and lines, and the product
# code compiles a quarter faster.
configure() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
}

stage "setup" ./scripts/setup.sh
if ! stage "configure" configure; then
  skip_stage "build" "configure failed"
  skip_stage "tests" "configure failed"
elif ! stage "build" cmake --build build; then
  skip_stage "tests" "the build failed"
else
  stage "tests" run_tests
fi
# A separate build: it runs whatever became of the one above.
stage "sanitizer pass" ./scripts/sanitize.sh
finish_stages
