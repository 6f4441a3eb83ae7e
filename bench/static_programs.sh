#!/usr/bin/env bash
# The static Linux programs (make linux) against make build's dynamic program, in one run:
# stripped size, `version` start-up (median wall time and CPU time of the process) and its
# peak resident memory, each from bench_startup. The aarch64 program runs under qemu-user
# (scripts/linux/qemu-run.sh) on this machine, so its time and memory include the emulator's;
# they compare builds of the same architecture over time, not with the x86_64 figures.
#
#   bash bench/static_programs.sh [BUILD] [LINUX_BUILD] [runs]     default: build build-linux 200
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
linux=${2:-$root/build-linux}
runs=${3:-200}
startup=$build/bench_startup
[[ -x $startup ]] || {
  echo "static_programs: no $startup (make build)" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The version row of bench_startup: median ms, p90 ms, min ms, cpu ms, peak RSS MiB.
version_row() { "$@" | awk '$1 == "version" { print $2, $5, $6 }'; }

printf '%-34s %12s %16s %12s %14s\n' program "stripped MiB" "version med ms" "cpu ms" "peak RSS MiB"
row() {
  local name=$1 size=$2
  shift 2
  read -r median cpu rss < <(version_row "$@")
  printf '%-34s %12s %16s %12s %14s\n' "$name" "$(awk -v s="$size" 'BEGIN { printf "%.2f", s / 1048576 }')" \
    "$median" "$cpu" "$rss"
}
strip -o "$work/dynamic" "$build/edgewarden"
row "dynamic (make build)" "$(stat -c %s "$work/dynamic")" "$startup" "$build/edgewarden" "$runs"
row "static x86_64" "$(stat -c %s "$linux/x86_64/edgewarden")" \
  "$startup" "$linux/x86_64/edgewarden" "$runs"
row "static aarch64 (under qemu-user)" "$(stat -c %s "$linux/aarch64/edgewarden")" \
  bash "$root/scripts/linux/qemu-run.sh" "$startup" "$linux/aarch64/edgewarden" "$((runs / 4))"
