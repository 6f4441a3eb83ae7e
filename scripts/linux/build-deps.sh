#!/usr/bin/env bash
# Prepares this Debian machine for the static Linux programs (x86_64 and aarch64): installs the
# aarch64 cross compiler, qemu-user and the libraries' development packages of both
# architectures when they are missing, and builds libcurl from Debian's source package for
# each architecture into a cache outside the work tree. The other libraries are Debian's own
# static archives (OpenSSL, zlib, brotli, nghttp2, c-ares); Debian's libcurl.a cannot be
# linked statically (Kerberos and p11-kit ship no static archive).
#
# The cache is built once per machine, with the pattern of scripts/windows/build-deps.sh: each
# part has a stamp naming what it was built from; a part whose stamp is missing or different
# is built again (with the parts that use it). Safe to run again and from several shells.
#
#   EW_LINUX_DEPS  cache folder (default /opt/edgewarden/linux-deps), one folder per architecture
#   EW_LINUX_ARCHS the architectures (default "x86_64 aarch64")
#   JOBS           parallel compile jobs (default: number of cores)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CACHE=${EW_LINUX_DEPS:-/opt/edgewarden/linux-deps}
ARCHS=${EW_LINUX_ARCHS:-x86_64 aarch64}
JOBS=${JOBS:-$(nproc)}
if [[ $CACHE != /?* ]]; then
  echo "linux-deps: EW_LINUX_DEPS must be an absolute folder, not '$CACHE'" >&2
  exit 2
fi

# Debian 12's source packages, from the main pocket: the security pocket serves no .dsc files.
CURL_SRC=7.88.1-10+deb12u15
HTTPLIB_SRC=0.11.4+ds-1+deb12u1

log() { printf 'linux-deps: %s\n' "$*"; }

# The development packages whose static archives the programs link, for each architecture.
libs=(libssl-dev zlib1g-dev libbrotli-dev libnghttp2-dev libc-ares-dev)
packages=(build-essential cmake ninja-build dpkg-dev file googletest nlohmann-json3-dev
  libfmt-dev "${libs[@]}")
if [[ " $ARCHS " == *" aarch64 "* ]]; then
  packages+=(g++-aarch64-linux-gnu qemu-user-static)
  for l in "${libs[@]}"; do packages+=("$l:arm64"); done
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The arm64 packages beside the amd64 ones. This also brings some amd64 packages up to the
  # arm64 ones' versions, which is why only this script does it and not scripts/setup.sh.
  if [[ " ${missing[*]} " == *":arm64 "* ]] &&
    ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" \
    >/dev/null
fi

mkdir -p "$(dirname "$CACHE")"
exec 9>"$CACHE.lock"
flock 9

started=$SECONDS
work=$(mktemp -d /tmp/ew-linux-deps.XXXXXX)
trap 'rm -rf "$work"' EXIT
buildlog=$work/build.log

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

# Debian's source packages through a private apt state, so the system's lists stay as they
# are, as scripts/windows/build-deps.sh fetches them.
fetched=false
fetch_sources() {
  $fetched && return
  fetched=true
  local apt_dir=$work/apt
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$work/src"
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
  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/empty.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists")
  step "source package lists" apt-get -q "${apt_opts[@]}" update
  step "source packages" bash -c "cd '$work/src' && apt-get -q ${apt_opts[*]} source \
    --download-only curl=$CURL_SRC cpp-httplib=$HTTPLIB_SRC"
  for dsc in "$work/src"/*.dsc; do
    step "unpack $(basename "$dsc")" bash -c "cd '$work/src' && dpkg-source --no-check -x '$dsc'"
  done
}

version_of() { dpkg-query -W -f='${Version}' "$1"; }

for arch in $ARCHS; do
  case $arch in
  x86_64) deb_arch=amd64 compiler_pkg=g++-12 ;;
  aarch64) deb_arch=arm64 compiler_pkg=g++-aarch64-linux-gnu ;;
  *)
    log "unknown architecture '$arch' (x86_64 or aarch64)" >&2
    exit 2
    ;;
  esac
  dir=$CACHE/$arch
  toolchain=$ROOT/cmake/linux-$arch.cmake
  compiler="$compiler_pkg $(version_of "$compiler_pkg")"
  libversions=""
  for l in "${libs[@]}"; do libversions+=" $l $(version_of "$l:$deb_arch")"; done

  # What each part is built from; a change in a part's text rebuilds it. The number after "r"
  # is the recipe's revision for that part.
  declare -A key=()
  key[curl]="curl $CURL_SRC r2 $compiler;$libversions"
  key[googletest]="googletest $(version_of googletest) r1 $compiler"
  key[httplib]="cpp-httplib $HTTPLIB_SRC r1"
  key[headers]="nlohmann-json3-dev $(version_of nlohmann-json3-dev)"
  key[headers]+=" libfmt-dev $(version_of libfmt-dev) r1"
  parts=(curl httplib headers)
  # Only the aarch64 tests are built with these libraries: the x86_64 program is tested by the
  # dynamic build's tests.
  [[ $arch == aarch64 ]] && parts+=(googletest)

  is_built() { [[ -f $dir/stamps/$1 && "$(cat "$dir/stamps/$1")" == "${key[$1]}" ]]; }
  todo=()
  for p in "${parts[@]}"; do is_built "$p" || todo+=("$p"); done
  ((${#todo[@]})) || continue
  needs() { [[ " ${todo[*]} " == *" $1 "* ]]; }
  log "$arch: building ${todo[*]} into $dir"
  arch_started=$SECONDS

  mkdir -p "$dir/stamps" "$dir/hdr"
  rm -f "$dir/stamp"
  for p in "${todo[@]}"; do rm -f "$dir/stamps/$p"; done
  { needs curl || needs httplib; } && fetch_sources
  src=$work/src
  cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DEW_LINUX_DEPS="$CACHE"
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir")
  mark() { printf '%s\n' "${key[$1]}" >"$dir/stamps/$1"; }

  # libcurl: HTTP(S) only; OpenSSL, HTTP/2, zlib and brotli. c-ares resolves names: glibc's
  # resolver would load the host's NSS modules, and through them the host's own libc, which
  # breaks a static program on any other distribution. No CA location is compiled in (the
  # client searches the distributions' places itself), nor is openssl.cnf read, a path of the
  # build machine.
  if needs curl; then
    rm -rf "$dir/include/curl" "$dir/lib/libcurl.a" "$dir/lib/cmake/CURL"
    step "$arch: curl configure" cmake -S "$(echo "$src"/curl-*/)" -B "$work/curl-$arch" \
      "${cross[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
      -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DENABLE_ARES=ON \
      -DUSE_NGHTTP2=ON -DCURL_ZLIB=ON -DCURL_BROTLI=ON -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF \
      -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
      -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
      -DCURL_CA_FALLBACK=OFF -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
    step "$arch: curl build" cmake --build "$work/curl-$arch" -j "$JOBS"
    step "$arch: curl install" cmake --install "$work/curl-$arch"
    mark curl
  fi

  # GoogleTest for the test programs that run under qemu.
  if needs googletest; then
    step "$arch: googletest configure" cmake -S /usr/src/googletest -B "$work/gtest-$arch" \
      "${cross[@]}" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    step "$arch: googletest build" cmake --build "$work/gtest-$arch" -j "$JOBS"
    step "$arch: googletest install" cmake --install "$work/gtest-$arch"
    mark googletest
  fi

  # cpp-httplib header-only for the test servers: Debian's binary package links a shared
  # library.
  if needs httplib; then
    rm -f "$dir/hdr/httplib.h"
    cp "$(echo "$src"/cpp-httplib-*/)httplib.h" "$dir/hdr/httplib.h"
    mark httplib
  fi

  # Header-only libraries in a folder of their own.
  if needs headers; then
    ln -sfn /usr/include/nlohmann "$dir/hdr/nlohmann"
    ln -sfn /usr/include/fmt "$dir/hdr/fmt"
    mark headers
  fi

  for p in "${parts[@]}"; do cat "$dir/stamps/$p"; done >"$dir/stamp.new"
  mv "$dir/stamp.new" "$dir/stamp"
  log "$arch: done in $((SECONDS - arch_started)) s"
done
log "done in $((SECONDS - started)) s"
