#!/usr/bin/env bash
# Builds the static Linux programs, x86_64 with the machine's compiler and aarch64 with the
# cross compiler, and tests them:
# - the x86_64 program through the dynamic build's end-to-end tests (EW_TEST_BINARY), the
#   empty-root test among them;
# - the aarch64 program and its tests under qemu-user (scripts/linux/qemu-run.sh). Only the
#   tests of the readers of outside bytes run there (bundle reader, SHA-256, JSON, URLs, the
#   HTTP client's decoders, the fuzz corpora) and the end-to-end set: under qemu compute is
#   about 7 times slower and each process start costs up to 0.2 s, and a byte-order or
#   alignment fault shows up in those readers.
#
#   scripts/linux/build.sh [BUILD_ROOT]    default: build-linux in the work tree
#
#   JOBS            parallel jobs for the builds and ctest (default: number of cores)
#   EW_LINUX_TESTS  0 builds the programs without running tests
#   EW_HOST_BUILD   the dynamic build whose end-to-end tests judge the x86_64 program (default:
#                   build in the work tree, made by make build)
#   EW_LINUX_DEPS   the library cache (see build-deps.sh)
#   EW_WERROR       ON makes warnings errors (make linux does; default OFF)
# The programs end up as BUILD_ROOT/<architecture>/edgewarden.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# Absolute, since the tests run the programs from folders of their own.
OUT=$(realpath -m "${1:-$ROOT/build-linux}")
JOBS=${JOBS:-$(nproc)}
TESTS=${EW_LINUX_TESTS:-1}
HOST_BUILD=$(realpath -m "${EW_HOST_BUILD:-$ROOT/build}")

JOBS=$JOBS bash "$ROOT/scripts/linux/build-deps.sh"

# The test programs built for aarch64: what the aarch64 run below uses.
aarch64_tests='^(test_(eszip|json|http|e2e)_[a-z0-9_]+|fuzz_[a-z0-9_]+):'

for arch in x86_64 aarch64; do
  t=$SECONDS
  build=$OUT/$arch
  with_tests=OFF
  [[ $arch == aarch64 && $TESTS != 0 ]] && with_tests=ON
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/linux-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DEW_BUILD_BENCH=OFF -DEW_BUILD_TESTS=$with_tests \
    -DEW_WERROR="${EW_WERROR:-OFF}" >/dev/null
  targets=(all)
  if [[ $with_tests == ON ]]; then
    targets=(edgewarden ew_manual ew_completions
      $(ninja -C "$build" -t targets all | grep -oE "$aarch64_tests" | tr -d :))
  fi
  cmake --build "$build" -j "$JOBS" --target "${targets[@]}"
  if ! file "$build/edgewarden" | grep -q 'statically linked'; then
    echo "linux: $build/edgewarden is not statically linked: $(file -b "$build/edgewarden")" >&2
    exit 1
  fi
  echo "linux: built $build/edgewarden ($(stat -c %s "$build/edgewarden") bytes) in $((SECONDS - t)) s"
done

[[ $TESTS == 0 ]] && exit 0

t=$SECONDS
if [[ ! -f $HOST_BUILD/CTestTestfile.cmake ]]; then
  echo "linux: no dynamic build with tests in $HOST_BUILD to test the x86_64 program (make build)" >&2
  exit 1
fi
EW_TEST_BINARY=$OUT/x86_64/edgewarden ctest --test-dir "$HOST_BUILD" -L '^e2e$' \
  --output-on-failure -j "$JOBS"
echo "linux: x86_64 end-to-end tests took $((SECONDS - t)) s"

t=$SECONDS
bash "$ROOT/scripts/linux/qemu-run.sh" ctest --test-dir "$OUT/aarch64" \
  -L '^(eszip|json|http|e2e|fuzz)$' --output-on-failure -j "$JOBS"
echo "linux: aarch64 tests under qemu took $((SECONDS - t)) s"
