#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) in
# build/fuzz and runs each on its seed corpus for a short while; any crash, leak, timeout or
# out-of-memory fails the run. FUZZ_SECONDS (default 30) sets the time per target; the targets
# run side by side, one a core (FUZZ_JOBS). Arguments name the targets to run (default: all).
# New corpus entries and crash inputs go under build/fuzz, never into the seed folders.
# Prints at the end where the time went: build and run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, fuzz smoke run skipped"
  exit 0
fi

TARGETS=(fuzz_las fuzz_ldx fuzz_project fuzz_table fuzz_attrtable)
if [ $# -gt 0 ]; then TARGETS=("$@"); fi
SECONDS_EACH="${FUZZ_SECONDS:-30}"
BUILD=build/fuzz
SEEDS=testing/fuzz

JOBS="${FUZZ_JOBS:-$(nproc)}"

t0=$SECONDS
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOMBRIO_FUZZERS=ON -DOMBRIO_BUILD_TESTS=OFF -DOMBRIO_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --parallel "$JOBS" --target "${TARGETS[@]}"
t_build=$((SECONDS - t0))

# The targets write their inputs to files: in memory where possible, which is many times faster.
if [ -w /dev/shm ]; then
  OMBRIO_FUZZ_SCRATCH="$(mktemp -d /dev/shm/ombrio-fuzz-run-XXXXXX)"
else
  OMBRIO_FUZZ_SCRATCH="$(mktemp -d "$PWD/$BUILD/scratch-XXXXXX")"
fi
export OMBRIO_FUZZ_SCRATCH
trap 'rm -rf "$OMBRIO_FUZZ_SCRATCH"' EXIT
# One target: its log in $BUILD/<target>.log, its exit status in $BUILD/<target>.status.
fuzz_one() {
  local t=$1 corpus="$BUILD/corpus/$1" extra=()
  mkdir -p "$corpus" "$BUILD/artifacts"
  case "$t" in
    fuzz_las) extra=(-dict="$SEEDS/las.dict" -max_len=65536) ;;
    fuzz_ldx) extra=(-max_len=16384) ;;
    fuzz_project) extra=(-dict="$SEEDS/project.dict") ;;
  esac
  local status=0
  "$BUILD/bin/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD/artifacts/$t-" "${extra[@]}" "$corpus" "$SEEDS/$t" >"$BUILD/$t.log" 2>&1 ||
    status=$?
  echo "$status" >"$BUILD/$t.status"
}

t0=$SECONDS
echo "fuzz: ${TARGETS[*]} for ${SECONDS_EACH}s each, $JOBS at a time"
running=0
for t in "${TARGETS[@]}"; do
  rm -f "$BUILD/$t.status"
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
t_run=$((SECONDS - t0))

failed=()
for t in "${TARGETS[@]}"; do
  if [ "$(cat "$BUILD/$t.status" 2>/dev/null)" = "0" ]; then
    echo -n "fuzz: $t: "
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$BUILD/$t.log" | tr '\n' ' '
    echo
  else
    echo "fuzz: $t FAILED; the end of $BUILD/$t.log:"
    tail -n 40 "$BUILD/$t.log"
    failed+=("$t")
  fi
done
echo "fuzz.sh time: build ${t_build}s, run ${t_run}s"

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $BUILD/artifacts)"
  exit 1
fi
echo "fuzz: all targets ran clean"
