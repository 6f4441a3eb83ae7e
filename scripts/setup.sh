#!/usr/bin/env bash
# Installs what building and testing edgewarden needs on a Debian 12 machine, each piece only
# when it is missing. Safe to run again.
set -euo pipefail

DENO_VERSION=2.9.6
DENO_HOME=${EW_DENO_HOME:-/opt/edgewarden/deno}

packages=(build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev zlib1g-dev libbrotli-dev libssl-dev
  nlohmann-json3-dev libfmt-dev libgtest-dev libcpp-httplib-dev
  ca-certificates clang-format
  clang libclang-rt-14-dev  # make sanitize and make fuzz: clang-14, its sanitizers and libFuzzer
  zsh fish  # the completion tests load the generated scripts into these shells
  tmux)      # and type into them on a terminal of their own
# The Debian package (dpkg-shlibdeps finds its dependencies, lintian checks it) and the
# manual pages, which the tests render with man and groff.
packages+=(dpkg-dev lintian man-db groff-base)

deno_ok() { [[ "$("$1" --version 2>/dev/null | head -n1)" == "deno $DENO_VERSION "* ]]; }
need_deno=false
if ! deno_ok deno && ! deno_ok "$DENO_HOME/node_modules/.bin/deno"; then
  need_deno=true
fi
# npm brings Deno, and the tests pack the parser's packages with it for a registry of their
# own. A Node.js from elsewhere ships its own npm and conflicts with Debian's npm package, so
# an npm that is already there is used as it is.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Deno comes from the npm registry, pinned; the binary ships inside the package.
if $need_deno; then
  echo "setup: installing deno $DENO_VERSION"
  mkdir -p "$DENO_HOME"
  (cd "$DENO_HOME" && npm install --no-save --no-audit --no-fund --silent "deno@$DENO_VERSION")
fi
if ! deno_ok deno; then
  ln -sf "$(readlink -f "$DENO_HOME/node_modules/.bin/deno")" /usr/local/bin/deno
fi
