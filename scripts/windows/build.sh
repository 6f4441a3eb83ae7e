#!/usr/bin/env bash
# Cross-builds the Windows console program with mingw-w64 and runs its tests under wine.
#
#   scripts/windows/build.sh [BUILD_DIR]     default: build-windows in the work tree
#
#   JOBS           parallel jobs for the build and ctest (default: number of cores)
#   EW_WIN_TESTS   0 builds without running the tests
#   EW_WIN_DEPS    the library cache (see build-deps.sh)
#   WINEPREFIX     the wine prefix (default /opt/edgewarden/wine)
#   EW_WERROR      ON makes warnings errors (make windows does; default OFF)
# The program ends up as BUILD_DIR/edgewarden.exe.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-windows}
JOBS=${JOBS:-$(nproc)}

bash "$ROOT/scripts/windows/build-deps.sh"

t=$SECONDS
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DEW_BUILD_BENCH=OFF -DEW_WERROR="${EW_WERROR:-OFF}" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
echo "windows: built $BUILD/edgewarden.exe ($(stat -c %s "$BUILD/edgewarden.exe") bytes) in $((SECONDS - t)) s"

[[ ${EW_WIN_TESTS:-1} == 0 ]] && exit 0

# Wine starts in about 0.2 s with its server running and up to 3 s without, so one server
# stays up for the whole test run, and the prefix is made before the first test is timed.
export WINEPREFIX=${WINEPREFIX:-/opt/edgewarden/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# A server already running for this prefix serves as well.
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wine cmd /c exit 0 </dev/null >/dev/null 2>&1

# Now and then a test program under wine ends at once without printing anything, while other
# tests start and stop beside it; such a test gets one more run. A test that fails for a
# reason of its own fails twice.
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --repeat until-pass:2
