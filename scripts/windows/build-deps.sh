#!/usr/bin/env bash
# Prepares this Debian machine for cross-building the Windows program: installs the mingw-w64
# toolchain and wine when they are missing, and builds the static Windows libraries (zlib,
# the brotli decoder, libcurl with Schannel, GoogleTest) from Debian's source packages into a
# cache outside the work tree, next to the header-only libraries.
#
# The cache is built once per machine. Each part has a stamp naming what it was built from;
# a part whose stamp is missing or different is built again (with the parts that use it), so
# an empty cache is filled by the same run. Safe to run again and from several shells at once.
#
#   EW_WIN_DEPS  cache folder (default /opt/edgewarden/win-deps)
#   JOBS         parallel compile jobs (default: number of cores)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CACHE=${EW_WIN_DEPS:-/opt/edgewarden/win-deps}
JOBS=${JOBS:-$(nproc)}
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
if [[ $CACHE != /?* ]]; then
  echo "win-deps: EW_WIN_DEPS must be an absolute folder, not '$CACHE'" >&2
  exit 2
fi

# Debian 12's source packages. The security pocket's zlib and brotli are not fetchable, so
# those two are the release's own.
CURL_SRC=7.88.1-10+deb12u15
ZLIB_SRC=1:1.2.13.dfsg-1
BROTLI_SRC=1.0.9-2
HTTPLIB_SRC=0.11.4+ds-1+deb12u1

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev wine wine64 dpkg-dev cmake ninja-build
  googletest nlohmann-json3-dev libfmt-dev)

log() { printf 'win-deps: %s\n' "$*"; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# What each part is built from; a change in a part's text rebuilds it. The number after "r"
# is the recipe's revision for that part.
compiler="mingw $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
declare -A key
key[zlib]="zlib $ZLIB_SRC r1 $compiler"
key[brotli]="brotli $BROTLI_SRC r2 $compiler"
key[curl]="curl $CURL_SRC r1 $compiler; ${key[zlib]}; ${key[brotli]}"
key[googletest]="googletest $(dpkg-query -W -f='${Version}' googletest) r1 $compiler"
key[httplib]="cpp-httplib $HTTPLIB_SRC r1"
key[headers]="nlohmann-json3-dev $(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
key[headers]+=" libfmt-dev $(dpkg-query -W -f='${Version}' libfmt-dev) r1"
parts=(zlib brotli curl googletest httplib headers)

mkdir -p "$(dirname "$CACHE")"
exec 9>"$CACHE.lock"
flock 9

is_built() { [[ -f $CACHE/stamps/$1 && "$(cat "$CACHE/stamps/$1")" == "${key[$1]}" ]]; }
todo=()
for p in "${parts[@]}"; do is_built "$p" || todo+=("$p"); done
((${#todo[@]})) || exit 0
needs() { [[ " ${todo[*]} " == *" $1 "* ]]; }

log "building ${todo[*]} into $CACHE"
started=$SECONDS
work=$(mktemp -d /tmp/ew-win-deps.XXXXXX)
trap 'rm -rf "$work"' EXIT
buildlog=$work/build.log

# Runs a build step quietly; on failure shows the end of its output.
step() {
  local what=$1
  shift
  local t=$SECONDS
  if ! "$@" >>"$buildlog" 2>&1; then
    tail -n 40 "$buildlog" >&2
    log "FAILED: $what"
    exit 1
  fi
  log "$what ($((SECONDS - t)) s)"
}

mkdir -p "$CACHE/include" "$CACHE/lib" "$CACHE/hdr" "$CACHE/stamps"
# The overall stamp, which the CMake build checks for, goes last.
rm -f "$CACHE/stamp"
for p in "${todo[@]}"; do rm -f "$CACHE/stamps/$p"; done

# Debian's source packages through a private apt state, so the system's lists stay as they
# are. It reads the machine's own Debian sources, with deb-src in place of deb.
sources=()
needs zlib && sources+=("zlib=$ZLIB_SRC")
needs brotli && sources+=("brotli=$BROTLI_SRC")
needs curl && sources+=("curl=$CURL_SRC")
needs httplib && sources+=("cpp-httplib=$HTTPLIB_SRC")
src=$work/src
mkdir -p "$src"
if ((${#sources[@]})); then
  apt_dir=$work/apt
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial"
  : >"$apt_dir/empty.list"
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    grep -q 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' "$f" || continue
    sed 's/^Types: .*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  shopt -u nullglob
  if [[ -z $(ls -A "$apt_dir/parts") ]]; then
    log "no Debian sources in /etc/apt/sources.list.d to take the source packages from" >&2
    exit 1
  fi
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/empty.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists")
  step "source package lists" apt-get -q "${apt_opts[@]}" update
  step "source packages" bash -c "cd '$src' && apt-get -q ${apt_opts[*]} source --download-only ${sources[*]}"
  for dsc in "$src"/*.dsc; do
    step "unpack $(basename "$dsc")" bash -c "cd '$src' && dpkg-source --no-check -x '$dsc'"
  done
fi

cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DEW_WIN_DEPS="$CACHE"
  -DCMAKE_BUILD_TYPE=Release)
mark() { printf '%s\n' "${key[$1]}" >"$CACHE/stamps/$1"; }

# zlib: only the static library; its install target would build the DLL too.
if needs zlib; then
  zsrc=$(echo "$src"/zlib-*/)
  step "zlib configure" cmake -S "$zsrc" -B "$work/zlib" "${cross[@]}"
  step "zlib build" cmake --build "$work/zlib" -j "$JOBS" --target zlibstatic
  cp "$zsrc/zlib.h" "$work/zlib/zconf.h" "$CACHE/include/"
  cp "$work/zlib/libzlibstatic.a" "$CACHE/lib/libz.a"
  mark zlib
fi

# brotli: the decoder for the program, the encoder for the test servers' answers.
if needs brotli; then
  bsrc=$(echo "$src"/brotli-*/)
  step "brotli configure" cmake -S "$bsrc" -B "$work/brotli" "${cross[@]}" -DBROTLI_DISABLE_TESTS=ON
  step "brotli build" cmake --build "$work/brotli" -j "$JOBS" --target brotlidec-static \
    brotlienc-static brotlicommon-static
  mkdir -p "$CACHE/include/brotli"
  cp "$bsrc"/c/include/brotli/*.h "$CACHE/include/brotli/"
  for lib in dec enc common; do
    cp "$work/brotli/libbrotli$lib-static.a" "$CACHE/lib/libbrotli$lib.a"
  done
  mark brotli
fi

# libcurl: HTTP(S) only, TLS through Schannel so the program uses the system's certificate
# store. Debian's patches change the autotools files, so CMake it is. curl lists brotlicommon
# before brotlidec, hence both in BROTLIDEC_LIBRARY.
if needs curl; then
  csrc=$(echo "$src"/curl-*/)
  step "curl configure" cmake -S "$csrc" -B "$work/curl" "${cross[@]}" \
    -DCMAKE_INSTALL_PREFIX="$CACHE" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$CACHE/include" -DZLIB_LIBRARY="$CACHE/lib/libz.a" \
    -DCURL_BROTLI=ON -DBROTLI_INCLUDE_DIR="$CACHE/include" \
    "-DBROTLIDEC_LIBRARY=$CACHE/lib/libbrotlidec.a;$CACHE/lib/libbrotlicommon.a" \
    -DBROTLICOMMON_LIBRARY="$CACHE/lib/libbrotlicommon.a" \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  step "curl build" cmake --build "$work/curl" -j "$JOBS"
  step "curl install" cmake --install "$work/curl"
  mark curl
fi

# GoogleTest for the Windows test programs, from the same sources as the Linux one.
if needs googletest; then
  step "googletest configure" cmake -S /usr/src/googletest -B "$work/gtest" "${cross[@]}" \
    -DCMAKE_INSTALL_PREFIX="$CACHE" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
  step "googletest build" cmake --build "$work/gtest" -j "$JOBS"
  step "googletest install" cmake --install "$work/gtest"
  mark googletest
fi

# cpp-httplib for the test servers: Debian's binary package splits the header from a compiled
# Linux library, the source package has the whole header-only form.
if needs httplib; then
  rm -f "$CACHE/hdr/httplib.h"
  cp "$(echo "$src"/cpp-httplib-*/)httplib.h" "$CACHE/hdr/httplib.h"
  mark httplib
fi

# Header-only libraries: only their own folders go on the include path, never /usr/include,
# whose glibc headers would shadow mingw's.
if needs headers; then
  ln -sfn /usr/include/nlohmann "$CACHE/hdr/nlohmann"
  ln -sfn /usr/include/fmt "$CACHE/hdr/fmt"
  mark headers
fi

for p in "${parts[@]}"; do cat "$CACHE/stamps/$p"; done >"$CACHE/stamp.new"
mv "$CACHE/stamp.new" "$CACHE/stamp"
log "done in $((SECONDS - started)) s"
