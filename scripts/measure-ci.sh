#!/usr/bin/env bash
# Times the whole CI run as a fresh machine would do it: a fresh clone of the
# current commit (or REF), `.ci/run` pinned to CORES (default 0,1, so nproc
# says 2) with the compiler cache switched off. Prints every stage line with
# its wall time, the run's total, and the wall and processor time of each
# cmake call (configure and build, plain and sanitizer).
#
#   scripts/measure-ci.sh [CORES [REF]]
set -uo pipefail
cores=${1:-0,1}
ref=${2:-HEAD}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/qxv-measure-XXXXXX)
git clone --quiet --no-local "$repo" "$work/src"
git -C "$work/src" checkout --quiet --detach "$(git -C "$repo" rev-parse "$ref")"

# Every cmake call goes through /usr/bin/time; an empty cache folder besides
# CCACHE_DISABLE makes sure nothing comes from a cache.
mkdir -p "$work/shim" "$work/ccache"
cat >"$work/shim/cmake" <<SHIM
#!/bin/sh
exec /usr/bin/time -a -o "$work/cmake-times" -f "%e s wall, %U s user, %S s sys: cmake %C" "$(command -v cmake)" "\$@"
SHIM
chmod +x "$work/shim/cmake"

echo "clone of $(git -C "$work/src" rev-parse --short HEAD) in $work/src, cores $cores"
start=$(date +%s)
(cd "$work/src" && CI=true PATH="$work/shim:$PATH" CCACHE_DISABLE=1 CCACHE_DIR="$work/ccache" \
  taskset -c "$cores" /usr/bin/time -o "$work/run-time" -f "%e s wall, %U s user, %S s sys" \
  bash .ci/run) >"$work/run.log" 2>&1
status=$?
echo "exit $status after $(($(date +%s) - start)) s; log: $work/run.log"
sed -n '/^=== summary/,$p' "$work/run.log" | grep -E '^(PASS|FAIL|SKIP) '
echo "whole run: $(cat "$work/run-time")"
cat "$work/cmake-times"
echo "files in the cache folder: $(find "$work/ccache" -type f | wc -l)"
exit "$status"
