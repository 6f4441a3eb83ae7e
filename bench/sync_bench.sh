#!/usr/bin/env bash
# `sync --all` of 50 small functions between two local instances (tests/e2e_peer): wall time and
# peak memory of the tool, once with each bundle reader. The native run does the same requests
# with extraction costing next to nothing, so the difference is the share spent in extraction.
#
#   bash bench/sync_bench.sh build/edgewarden [count]
#
# Given a delay, both instances answer every request that many milliseconds late, as distant
# ones would, and the native reader copies the functions once one at a time (EDGEWARDEN_JOBS=1)
# and once with the default number of jobs: wall time against the back-to-back bound of the
# run's requests (1 list, then one download and one deploy per function) and peak memory.
#
#   bash bench/sync_bench.sh build/edgewarden 60 50
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
count=${2:-50}
delay=${3:-0}
unset VANTOREL_API_KEY VANTOREL_API_URL EDGEWARDEN_JOBS EDGEWARDEN_RETRIES

# shellcheck source=bench/instances.sh
source "$root/bench/instances.sh"

start_instance source key-source "$delay"
source_url=$REPLY

# The functions: an entry file importing a small helper, about 1 KB each.
mkdir -p "$work/fn"
for i in $(seq 1 "$count"); do
  dir="$work/fn/vantorel/functions/fn-$i"
  mkdir -p "$dir/lib"
  printf 'import { greet } from "./lib/greet.ts";\nDeno.serve(() => new Response(greet(%d)));\n' "$i" >"$dir/index.ts"
  head -c 900 /dev/zero | tr '\0' 'x' | sed "s/^/export const greet = (n: number) => \`hello \${n} /; s/\$/\`;/" >"$dir/lib/greet.ts"
  (cd "$work/fn" && "$bin" deploy "fn-$i" -k key-source -u "$source_url" >/dev/null)
done

# run NAME READER [JOBS]: one sync into a fresh target; REPLY is "wall-seconds peak-KB".
run() {
  local name=$1 reader=$2 jobs=${3:-}
  start_instance "target-$name" key-target "$delay"
  local target_url=$REPLY
  local start end
  start=$(date +%s.%N)
  env EDGEWARDEN_ESZIP_READER="$reader" ${jobs:+EDGEWARDEN_JOBS=$jobs} \
    /usr/bin/time -f '%M' -o "$work/rss-$name" \
    "$bin" sync --all --source-url "$source_url" --source-key key-source \
    --target-url "$target_url" --target-key key-target >"$work/sync-$name.out"
  end=$(date +%s.%N)
  grep -q "Successful: $count" "$work/sync-$name.out" || { cat "$work/sync-$name.out"; exit 1; }
  REPLY="$(echo "$end - $start" | bc) $(cat "$work/rss-$name")"
}

if [[ $delay != 0 ]]; then
  run one native 1
  read -r t_one rss_one <<<"$REPLY"
  run default native
  read -r t_def rss_def <<<"$REPLY"
  # The two runs must print the same, byte for byte.
  cmp -s <(sed "s|$work/[^ ]*||; s|http://127.0.0.1:[0-9]*||g" "$work/sync-one.out") \
    <(sed "s|$work/[^ ]*||; s|http://127.0.0.1:[0-9]*||g" "$work/sync-default.out") ||
    { echo "bench: the outputs differ" >&2; exit 1; }
  bound=$(echo "(2 * $count + 1) * $delay / 1000" | bc -l)
  printf 'sync --all of %d functions, every answer %d ms late (back to back: %.2f s)\n' \
    "$count" "$delay" "$bound"
  printf '  %-10s wall %7.2f s (%.2fx the bound)   peak RSS %6.1f MB\n' \
    "jobs=1" "$t_one" "$(echo "$t_one / $bound" | bc -l)" "$(echo "$rss_one/1024" | bc -l)"
  printf '  %-10s wall %7.2f s (%.2fx the bound)   peak RSS %6.1f MB\n' \
    "default" "$t_def" "$(echo "$t_def / $bound" | bc -l)" "$(echo "$rss_def/1024" | bc -l)"
  exit 0
fi

run deno deno
read -r t_deno rss_deno <<<"$REPLY"
run native native
read -r t_native rss_native <<<"$REPLY"

printf 'sync --all of %d functions\n' "$count"
printf '  %-8s wall %7.2f s   peak RSS %6.1f MB (the tool and its children)\n' deno "$t_deno" "$(echo "$rss_deno/1024" | bc -l)"
printf '  %-8s wall %7.2f s   peak RSS %6.1f MB (the tool and its children)\n' native "$t_native" "$(echo "$rss_native/1024" | bc -l)"
printf '  extraction share with the runtime: %.0f%%\n' "$(echo "($t_deno - $t_native) * 100 / $t_deno" | bc -l)"
