#!/usr/bin/env bash
# The sanitizer pass: a clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding stops the test) and the libFuzzer
# targets, in build-sanitize/. Runs every test executable once, whole (one
# process each, which keeps the sanitizers' start-up cost small), and each
# fuzzer over its seed corpus, as many at a time as there are cores. Each is a
# stage of its own (scripts/stages.sh): all of them run, the end lists their
# results in order, and the exit code is non-zero when any did not pass.
#
# Tests that cannot run under the sanitizers are listed in `skipped` with the
# reason; a test asking for more memory than the sanitizer allocator's ceiling
# is one (AddressSanitizer ends the process instead of failing the request).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

skipped=(
  # operator new of 2^60 bytes must throw; the sanitizer allocator aborts first
  "QsortDeathTest.AnElementTooLargeToHoldEndsTheProcess"
  # aligned operator new of nearly 2^64 bytes must throw; likewise
  "LargeAllocations.AlignedRequestsTooLargeToServeFail"
)

configure() {
  CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQXV_SANITIZE=address,undefined -DQXV_FUZZ=ON -DQXV_BENCH=OFF
}
built=0
if ! stage "sanitizer: configure" configure; then
  skip_stage "sanitizer: build" "configure failed"
elif stage "sanitizer: build" cmake --build build-sanitize; then
  built=1
fi

export ASAN_OPTIONS=allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
# Extra sanitizer options per test executable, with the reason:
# - the crash-reporter tests check the program's own fault handlers and
#   alternate stacks, which the sanitizer's would otherwise take over;
# - the program, the configurator and the graphics tests run SDL's X11 video
#   (and GTK), which load and unload libraries whose allocations outlive
#   them, so a leak report at exit names no module to suppress.
extra_options() {
  case "$1" in
    tests/app/qxv_app_tests)
      echo ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:use_sigaltstack=0:detect_leaks=0" ;;
    tests/configurator/qxv_configurator_tests | tests/gles/qxv_gles_tests) echo ":detect_leaks=0" ;;
  esac
}
filter="-$(IFS=:; echo "${skipped[*]}")"
# Runs a command under an X server of its own. The server picks a free
# display itself (-displayfd) and names it once it accepts clients, so servers
# started at the same moment never share one, as xvfb-run -a's guesses can.
with_own_display() {
  local dir display server status=0
  dir=$(mktemp -d)
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x720x24 3>"$dir/display" >"$dir/server.log" 2>&1 &
  server=$!
  # The limit only ends a hang.
  if read -r -t 300 display <"$dir/display" && [[ -n $display ]]; then
    DISPLAY=":$display" "$@" || status=$?
  else
    echo "Xvfb did not start:"
    cat "$dir/server.log"
    status=1
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
  return "$status"
}
# One executable, whole; the limit only ends a hang, which would otherwise
# keep every later stage from running.
run_under_sanitizers() {
  ASAN_OPTIONS="$ASAN_OPTIONS$(extra_options "$1")" with_own_display \
    timeout --kill-after=60 3600 "$1" --gtest_filter="$filter" --gtest_brief=1
}
fuzz_seeds() {
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -R '^fuzz_seeds_'
}
# The executables and the seed runs share nothing (each test executable has a
# display of its own), so as many run at a time as there are cores.
# The executables that run longest start first, so that none of them is left
# running alone at the end while the other cores wait; the rest follow in name
# order.
longest_first=(app bionic gamefiles updater guest)
if ((built)) && cd build-sanitize; then
  for folder in "${longest_first[@]}"; do
    exe=tests/$folder/qxv_${folder}_tests
    [[ -x $exe ]] && queue_stage "sanitizer: $exe" run_under_sanitizers "$exe"
  done
  for exe in tests/*/qxv_*_tests; do
    [[ " ${longest_first[*]} " == *" $(basename "$(dirname "$exe")") "* ]] && continue
    queue_stage "sanitizer: $exe" run_under_sanitizers "$exe"
  done
  queue_stage "sanitizer: fuzz seeds" fuzz_seeds
  run_queued_stages "$(nproc)"
else
  skip_stage "sanitizer: test executables" "the build failed"
  skip_stage "sanitizer: fuzz seeds" "the build failed"
fi
finish_stages
