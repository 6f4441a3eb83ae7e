#!/usr/bin/env bash
# Checks a built Debian package of edgewarden: the program, every manual page, the completion
# scripts and the Debian documents under /usr, libcurl among its dependencies (the program
# opens it at run time), and no error from lintian.
#   scripts/check-package.sh build/package/edgewarden_<version>_<arch>.deb
set -euo pipefail
deb=${1:?usage: check-package.sh <package.deb>}
# cpack leaves the package in <build>/package, beside the pages it was made of.
build=$(cd "$(dirname "$deb")/.." && pwd)

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
want=(/usr/bin/edgewarden
  /usr/share/bash-completion/completions/edgewarden
  /usr/share/zsh/vendor-completions/_edgewarden
  /usr/share/fish/vendor_completions.d/edgewarden.fish
  /usr/share/doc/edgewarden/README.md
  /usr/share/doc/edgewarden/LICENSE
  /usr/share/doc/edgewarden/copyright
  /usr/share/doc/edgewarden/changelog.gz)
# One page for the program and one for each command its help lists, subcommands included.
for page in "$build"/man/*.1; do
  want+=("/usr/share/man/man1/$(basename "$page").gz")
done
((${#want[@]} > 8)) || { echo "check-package: no manual pages in $build/man" >&2; exit 1; }
status=0
for f in "${want[@]}"; do
  grep -qxF "$f" <<<"$contents" || { echo "check-package: $deb lacks $f" >&2; status=1; }
done
if grep -v '^/usr/' <<<"$contents" | grep -q .; then
  echo "check-package: files outside /usr:" >&2
  grep -v '^/usr/' <<<"$contents" >&2
  status=1
fi
depends=$(dpkg-deb --field "$deb" Depends)
[[ $depends == *libcurl* ]] || { echo "check-package: Depends lacks libcurl: $depends" >&2; status=1; }
lintian --fail-on error "$deb" || status=1
exit $status
