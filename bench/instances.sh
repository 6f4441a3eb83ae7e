# Sourced by the benchmarks that run the tool against local instances (tests/e2e_peer): a
# private work folder in $work, removed on exit with every instance started, and
# start_instance. Expects $root, the repository.

work=$(mktemp -d "${TMPDIR:-/tmp}/edgewarden-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_instance NAME KEY [DELAY-MS]: sets REPLY to the instance's URL.
start_instance() {
  local out="$work/$1.out"
  deno run --quiet --allow-net=127.0.0.1,localhost "$root/tests/e2e_peer/peer.ts" --key "$2" \
    --delay-ms "${3:-0}" >"$out" 2>"$work/$1.err" &
  pids+=($!)
  for _ in $(seq 1 200); do
    [[ -s $out ]] && { REPLY=$(head -n1 "$out"); return; }
    sleep 0.05
  done
  echo "bench: instance $1 did not start" >&2
  exit 1
}
