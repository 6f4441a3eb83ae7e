#!/usr/bin/env bash
# Runs every libFuzzer program of a clang build (make sanitize, make fuzz) for a while, a few
# at a time.
#
#   scripts/fuzz.sh [BUILD_DIR] [TARGET...]   default: build-sanitize, every fuzz_* program in it
#
#   FUZZ_TIME   seconds for each target (default 60)
#   FUZZ_JOBS   targets running at once (default 2)
#   FUZZ_ARGS   more libFuzzer options, e.g. "-runs=10000000" for a campaign of a set length
#
# Each target starts from its checked-in corpus (tests/fuzz/corpus/<name>, never written) and
# keeps what it finds in BUILD_DIR/fuzz/corpus/<name>, so a later run goes on from there. An
# input that breaks a property or crashes is saved as BUILD_DIR/fuzz/artifacts/<name>/crash-*;
# copy it into the checked-in corpus once its fault is fixed, where every test run replays it.
# The log of each run is BUILD_DIR/fuzz/<name>.log. Exits 1 when any target failed.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-sanitize}" && pwd)
shift || true
export FUZZ_TIME=${FUZZ_TIME:-60} FUZZ_ARGS=${FUZZ_ARGS:-} ROOT BUILD
JOBS=${FUZZ_JOBS:-2}

targets=("$@")
if ((${#targets[@]} == 0)); then
  for program in "$BUILD"/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi

run_one() {
  local name=$1
  local work=$BUILD/fuzz/corpus/$name artifacts=$BUILD/fuzz/artifacts/$name
  local dict=$ROOT/tests/fuzz/$name.dict
  rm -rf "$artifacts"
  mkdir -p "$work" "$artifacts"
  local extra=()
  [[ -f $dict ]] && extra+=("-dict=$dict")
  # The first corpus folder receives the new inputs; the checked-in one is only read.
  # shellcheck disable=SC2086
  if "$BUILD/fuzz_$name" "$work" "$ROOT/tests/fuzz/corpus/$name" "${extra[@]}" \
    -max_total_time="$FUZZ_TIME" -timeout=2 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" $FUZZ_ARGS >"$BUILD/fuzz/$name.log" 2>&1; then
    echo "$name ok"
  else
    echo "$name FAILED"
  fi
}
export -f run_one

mkdir -p "$BUILD/fuzz"
results=$(printf '%s\n' "${targets[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}')

# One line per target: executions, their rate, and the coverage libFuzzer reached (edges
# covered, "cov", and features, "ft").
failed=0
for name in "${targets[@]}"; do
  log=$BUILD/fuzz/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n1)
  if grep -qx "$name ok" <<<"$results"; then
    printf 'fuzz %-14s %12s runs %8s/s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$cov"
  else
    failed=1
    printf 'fuzz %-14s FAILED, log %s\n' "$name" "$log"
    grep -E '^(fuzz property broken|==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -n 5 |
      sed 's/^/  /' || true
    ls "$BUILD/fuzz/artifacts/$name/" 2>/dev/null | sed "s|^|  input: $BUILD/fuzz/artifacts/$name/|"
  fi
done
exit $failed
