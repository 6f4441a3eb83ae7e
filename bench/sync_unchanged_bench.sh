#!/usr/bin/env bash
# A periodic re-sync: 200 functions already on the target, of which 5 changed on the source
# since, between two local instances (tests/e2e_peer) that answer every request 50 ms late.
# Wall time and the number of deployments, once as always (every function deployed again) and
# once with EDGEWARDEN_SYNC_UNCHANGED=skip (only the changed ones).
#
#   bash bench/sync_unchanged_bench.sh build/edgewarden [count] [changed] [delay-ms]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
count=${2:-200}
changed=${3:-5}
delay=${4:-50}
unset VANTOREL_API_KEY VANTOREL_API_URL EDGEWARDEN_JOBS EDGEWARDEN_RETRIES EDGEWARDEN_OUTPUT \
  EDGEWARDEN_DRY_RUN EDGEWARDEN_SYNC_UNCHANGED
export EDGEWARDEN_ESZIP_READER=native

# shellcheck source=bench/instances.sh
source "$root/bench/instances.sh"

# Both instances answer late from the start; filling them is not measured.
start_instance source key-source "$delay"
source_url=$REPLY
start_instance target key-target "$delay"
target_url=$REPLY

# deploy_version N V: function fn-N on the source, its text marked with version V.
deploy_version() {
  local dir="$work/fn/vantorel/functions/fn-$1"
  mkdir -p "$dir/lib"
  printf 'import { greet } from "./lib/greet.ts";\nDeno.serve(() => new Response(greet(%d, %d)));\n' \
    "$1" "$2" >"$dir/index.ts"
  head -c 900 /dev/zero | tr '\0' 'x' |
    sed "s/^/export const greet = (n: number, v: number) => \`hello \${n} \${v} /; s/\$/\`;/" \
      >"$dir/lib/greet.ts"
  (cd "$work/fn" && "$bin" deploy "fn-$1" -k key-source -u "$source_url" >/dev/null)
}
for i in $(seq 1 "$count"); do deploy_version "$i" 1; done

sync_args=(sync --all --source-url "$source_url" --source-key key-source
  --target-url "$target_url" --target-key key-target)
"$bin" "${sync_args[@]}" >"$work/initial.out" || { cat "$work/initial.out"; exit 1; }

# run NAME [ENV...]: changes the next $changed functions on the source, then one timed sync;
# REPLY is "wall-seconds deployments".
next=1
run() {
  local name=$1
  shift
  for _ in $(seq 1 "$changed"); do deploy_version "$next" 2; next=$((next + 1)); done
  local start end
  start=$(date +%s.%N)
  env "$@" "$bin" "${sync_args[@]}" >"$work/$name.out" || { cat "$work/$name.out"; exit 1; }
  end=$(date +%s.%N)
  grep -q "Successful: $count" "$work/$name.out" || { cat "$work/$name.out"; exit 1; }
  REPLY="$(echo "$end - $start" | bc) $(grep -c '^✅ Deploy successful$' "$work/$name.out")"
}

run default
read -r t_default d_default <<<"$REPLY"
run skip EDGEWARDEN_SYNC_UNCHANGED=skip
read -r t_skip d_skip <<<"$REPLY"

printf 're-sync of %d functions, %d changed, every answer %d ms late\n' "$count" "$changed" "$delay"
printf '  %-8s wall %7.2f s   %4d deployment(s)\n' deploy "$t_default" "$d_default"
printf '  %-8s wall %7.2f s   %4d deployment(s)\n' skip "$t_skip" "$d_skip"
