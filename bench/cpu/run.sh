#!/usr/bin/env bash
# CPU benchmark: the kernels of kernels.c built for the host, as a guest
# library run by qxv-guestrun, and as a static AArch64 executable run by
# qemu-aarch64; prints the time of each and the ratios between them.
#
#   bench/cpu/run.sh            all kernels, best of 3 runs each
#   REPEAT=1 KERNELS="crc32 sort" bench/cpu/run.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
src=$root/bench/cpu
out=$root/build/bench-cpu
guestrun=$root/build/tools/qxv-guestrun
repeat=${REPEAT:-3}

# Rounds per kernel, sized so the host build takes roughly 0.3-1 s.
declare -A rounds=(
  [hash]=300 [sort]=200 [strsearch]=300 [imatmul]=3500 [fmatmul]=5000
  [nbody]=8000000 [memcopy]=10000 [chase]=3000000 [crc32]=3000
)
all="hash sort strsearch imatmul fmatmul nbody memcopy chase crc32"
kernels=${KERNELS:-$all}

for tool in clang ld.lld qemu-aarch64 cmake ninja; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool: run scripts/setup.sh" >&2
    exit 1
  fi
done

# The guest runner comes from the project's own build.
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$root/build" --target qxv-guestrun -j4 >/dev/null

# Same source and options for all three; no FMA contraction, so the float
# kernels give bit-identical checksums everywhere.
mkdir -p "$out"
common=(-O2 -ffp-contract=off -fno-math-errno -Wall)
clang "${common[@]}" -o "$out/native" "$src/native_main.c" "$src/kernels.c"
clang --target=aarch64-linux-android21 -fPIC -ffreestanding -nostdlib -fno-stack-protector -mno-outline-atomics -nostdlibinc \
  "${common[@]}" -c "$src/kernels.c" -o "$out/kernels_android.o"
ld.lld -shared --hash-style=both -z max-page-size=65536 -soname qxv_bench_cpu.so \
  "$out/kernels_android.o" -o "$out/qxv_bench_cpu.so"
clang --target=aarch64-linux-gnu -fPIC -ffreestanding -nostdlib -static -fno-stack-protector -mno-outline-atomics -nostdlibinc \
  -fuse-ld=lld "${common[@]}" -o "$out/qemu_bench" "$src/qemu_start.c" "$src/kernels.c"

# Runs one build of one kernel; sets run_ms (CPU time, user + system, best of
# $repeat runs: steadier than wall time on a busy machine) and run_result.
run() {
  local runner=$1 kernel=$2 n=$3 best="" ms i
  local TIMEFORMAT='%3U %3S'
  for ((i = 0; i < repeat; ++i)); do
    {
      time case $runner in
        native) "$out/native" "$kernel" "$n" >"$out/stdout" ;;
        ours) "$guestrun" "$out/qxv_bench_cpu.so" -- "bench_$kernel" "$n" >"$out/stdout" 2>"$out/guestrun.err" ;;
        qemu) qemu-aarch64 "$out/qemu_bench" "$kernel" "$n" >"$out/stdout" ;;
      esac
    } 2>"$out/time"
    if [ "$runner" = ours ] && ! grep -qx 'unresolved=0' "$out/guestrun.err"; then
      echo "guest library has unresolved imports:" >&2
      cat "$out/guestrun.err" >&2
      exit 1
    fi
    ms=$(awk '{ printf "%.1f", ($1 + $2) * 1000 }' "$out/time")
    if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
  done
  run_ms=$best
  run_result=$(sed -n 's/^result=//p' "$out/stdout")
}

declare -A start_ms
for runner in native ours qemu; do
  run "$runner" nop 1
  start_ms[$runner]=$run_ms
done

echo "CPU seconds per kernel (start-up subtracted), best of $repeat"
printf '%-10s %10s %10s %10s %12s %10s  %s\n' kernel native ours qemu ours/native qemu/ours checksum
mismatch=0
rows=""
for kernel in $kernels; do
  n=${rounds[$kernel]:?unknown kernel $kernel}
  declare -A t=() r=()
  for runner in native ours qemu; do
    run "$runner" "$kernel" "$n"
    t[$runner]=$(awk -v a="$run_ms" -v s="${start_ms[$runner]}" 'BEGIN { v = a - s; if (v < 1) v = 1; print v }')
    r[$runner]=$run_result
  done
  check=${r[native]}
  if [ "${r[ours]}" != "${r[native]}" ] || [ "${r[qemu]}" != "${r[native]}" ]; then
    check="MISMATCH native=${r[native]} ours=${r[ours]} qemu=${r[qemu]}"
    mismatch=1
  fi
  awk -v k="$kernel" -v a="${t[native]}" -v b="${t[ours]}" -v c="${t[qemu]}" -v chk="$check" \
    'BEGIN { printf "%-10s %10.3f %10.3f %10.3f %12.2f %10.2f  %s\n", k, a / 1000, b / 1000, c / 1000, b / a, c / b, chk }'
  rows+="${t[native]} ${t[ours]} ${t[qemu]}"$'\n'
done

printf '%s' "$rows" | awk '
  NF == 3 { n++; la += log($1); lb += log($2); lc += log($3); lr1 += log($2 / $1); lr2 += log($3 / $2) }
  END { printf "%-10s %10.3f %10.3f %10.3f %12.2f %10.2f\n", "geomean", exp(la / n) / 1000, exp(lb / n) / 1000,
        exp(lc / n) / 1000, exp(lr1 / n), exp(lr2 / n) }'
printf 'start-up subtracted (s): native %.3f, ours %.3f, qemu %.3f\n' \
  "$(awk -v v="${start_ms[native]}" 'BEGIN { print v / 1000 }')" \
  "$(awk -v v="${start_ms[ours]}" 'BEGIN { print v / 1000 }')" \
  "$(awk -v v="${start_ms[qemu]}" 'BEGIN { print v / 1000 }')"
if [ "$mismatch" -ne 0 ]; then
  echo "checksum mismatch between builds" >&2
  exit 1
fi
