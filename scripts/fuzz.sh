#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (-fsanitize=fuzzer,address,undefined)
# into build-fuzz and runs each for SECONDS (default 60; PENMOOR_LONG=1
# makes the default 900), as many at once as there are cores (each target
# is one process and gets a core of its own, so it does as much work as it
# would alone). Seeds come from backend/fuzz/corpus/<target>/ (read, never
# written); what the run learns goes to build-fuzz/corpus/, crashes to
# build-fuzz/artifacts/<target>/. Exit status 1 when any target found a
# crash.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
default_secs=60
[ "${PENMOOR_LONG:-}" = 1 ] && default_secs=900
secs="${1:-$default_secs}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(note_header trash_manifest sanitizer paths command_args)

build="$root/build-fuzz"  # absolute: the command target changes its folder
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DPENMOOR_FUZZ=ON -DPENMOOR_BUILD_SHELL=OFF -DPENMOOR_WERROR=ON >/dev/null || exit 1
ninja -C "$build" fuzz_all || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fuzz_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  "$build/backend/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" \
    "$root/backend/fuzz/corpus/$t" 2>"$build/fuzz_$t.log"
  echo $? >"$build/fuzz_$t.rc"
}
cores=$(nproc)
echo "=== ${#targets[@]} targets for ${secs}s each, $cores at a time"
running=0
for t in "${targets[@]}"; do
  if [ $running -ge "$cores" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait

status=0
for t in "${targets[@]}"; do
  echo "=== fuzz_$t"
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+ *DONE" "$build/fuzz_$t.log"
  rc=$(cat "$build/fuzz_$t.rc")
  if [ "$rc" -ne 0 ]; then
    echo "=== fuzz_$t FAILED (exit $rc); the input is in $build/artifacts/$t/, the log in $build/fuzz_$t.log"
    tail -40 "$build/fuzz_$t.log"
    status=1
  fi
done
exit $status
