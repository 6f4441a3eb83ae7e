#!/usr/bin/env bash
# A full round trip with the built tool against two local instances (tests/e2e_peer), showing
# the tool's real output: deploy a sample function with a shared file, list it, download it and
# compare it with the source, manage secrets, sync it to the second instance, and delete it.
#
#   bash scripts/demo.sh build/edgewarden        (what `make demo` runs, after building)
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 path/to/edgewarden" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[[ -x $bin ]] || { echo "demo: $1 is not an executable; run 'make build' first" >&2; exit 1; }
command -v deno >/dev/null || { echo "demo: deno is not on PATH; run 'make setup' first" >&2; exit 1; }

# The demo must never reach a real instance, whatever the caller's environment holds.
unset VANTOREL_API_KEY VANTOREL_API_URL

if [[ -t 1 ]]; then bold=$'\e[1m' dim=$'\e[2m' off=$'\e[0m'; else bold='' dim='' off=''; fi
step=0
section() {
  step=$((step + 1))
  printf '\n%s━━ %d. %s %s%s\n\n' "$bold" "$step" "$1" "${dim}$(printf '━%.0s' $(seq 1 $((60 - ${#1}))))" "$off"
}
note() { printf '%s%s%s\n' "$dim" "$*" "$off"; }

# Runs the tool as typed by an operator, echoing the command line first.
ew() {
  local shown=() a
  for a in "$@"; do
    if [[ $a =~ [[:space:]\"\'\$] ]]; then shown+=("\"${a//\"/\\\"}\""); else shown+=("$a"); fi
  done
  printf '%s$ edgewarden %s%s\n' "$bold" "${shown[*]}" "$off"
  local status=0
  "$bin" "$@" || status=$?
  if ((status != 0)); then
    printf '\ndemo: "edgewarden %s" exited with status %d\n' "$*" "$status" >&2
    exit 1
  fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/edgewarden-demo.XXXXXX")
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts one instance with the given API key and sets REPLY to its base URL.
start_instance() {
  local name=$1 key=$2 out="$work/instance-$1.out"
  deno run --quiet --allow-net=127.0.0.1,localhost "$root/tests/e2e_peer/peer.ts" --key "$key" \
    >"$out" 2>"$work/instance-$name.err" &
  pids+=($!)
  for _ in $(seq 1 200); do
    if [[ -s $out ]]; then
      REPLY=$(head -n1 "$out")
      return
    fi
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  echo "demo: instance $name did not start:" >&2
  cat "$work/instance-$name.err" >&2
  exit 1
}

section "Start two local instances"
key_a="demo-key-a-$RANDOM$RANDOM"
key_b="demo-key-b-$RANDOM$RANDOM"
start_instance a "$key_a"
url_a=$REPLY
start_instance b "$key_b"
url_b=$REPLY
echo "instance A: $url_a   (API key $key_a)"
echo "instance B: $url_b   (API key $key_b)"

section "A sample function with a shared file"
cd "$work"
mkdir -p project/vantorel/functions/hello/lib project/vantorel/functions/_shared
cd project
cat >vantorel/functions/hello/index.ts <<'EOF'
import { greet } from "../_shared/greet.ts";
import { formatReply } from "./lib/format.ts";

Deno.serve((req) => {
  const name = new URL(req.url).searchParams.get("name") ?? "world";
  return new Response(formatReply(greet(name)), {
    headers: { "Content-Type": "application/json" },
  });
});
EOF
cat >vantorel/functions/hello/lib/format.ts <<'EOF'
export function formatReply(message: string): string {
  return JSON.stringify({ message, at: new Date().toISOString() });
}
EOF
cat >vantorel/functions/_shared/greet.ts <<'EOF'
export function greet(name: string): string {
  return `Hello, ${name}! — from a shared module`;
}
EOF
note "working directory: $work/project"
find vantorel -type f | sort | sed 's/^/  /'

section "Deploy to instance A"
ew deploy hello --name "Hello Demo" -k "$key_a" -u "$url_a"

section "List the functions of instance A"
ew list -k "$key_a" -u "$url_a"

section "Download the function and compare it with the source"
ew download -s hello -o downloaded -k "$key_a" -u "$url_a"
echo
note "The instance keeps the function's files below /hello/ and the shared ones below /_shared/:"
diff -r vantorel/functions/hello downloaded/hello/hello
diff -r vantorel/functions/_shared downloaded/hello/_shared
echo "✔ every downloaded file is identical to its source"

section "Secrets on instance A"
ew secrets set GREETING="Hello from the demo" API_TOKEN=s3cr3t-t0ken -k "$key_a" -u "$url_a"
echo
ew secrets list -k "$key_a" -u "$url_a"
echo
ew secrets unset GREETING -k "$key_a" -u "$url_a"
echo
ew secrets list -k "$key_a" -u "$url_a"

section "Sync every function from instance A to instance B"
ew sync --all --source-key "$key_a" --source-url "$url_a" --target-key "$key_b" --target-url "$url_b"

section "List the functions of instance B"
ew list -k "$key_b" -u "$url_b"

section "Delete the function from both instances"
ew delete -s hello -k "$key_b" -u "$url_b"
echo
ew delete -s hello -k "$key_a" -u "$url_a"
echo
ew list -k "$key_a" -u "$url_a"

section "Done"
echo "Round trip complete; the instances stop now."
