#!/usr/bin/env bash
# Runs a command in a new user and mount namespace in which aarch64 programs start under
# qemu-user, so a test program can run the aarch64 edgewarden as a child like any program. The
# registration lives in a binfmt_misc mount private to that namespace: the machine's own
# registrations stay as they are, and no privilege is needed.
#
#   scripts/linux/qemu-run.sh COMMAND [ARGUMENT...]
set -euo pipefail

qemu=$(command -v qemu-aarch64-static || true)
if [[ -z $qemu ]]; then
  echo "qemu-run: qemu-aarch64-static is not installed (scripts/linux/build-deps.sh installs it)" >&2
  exit 2
fi
# The ELF header of a 64-bit little-endian aarch64 executable or shared object, as qemu's own
# binfmt configuration writes it. F opens the emulator now, so it also serves programs in a
# chroot that holds no emulator.
magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# shellcheck disable=SC2016
exec unshare --user --map-root-user --mount bash -c '
  set -e
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  printf "%s" ":ew-aarch64:M::$1:$2:$3:F" >/proc/sys/fs/binfmt_misc/register
  shift 3
  exec "$@"' bash "$magic" "$mask" "$qemu" "$@"
