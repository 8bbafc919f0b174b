#!/usr/bin/env bash
# The packaged executable installs with `cmake --install` and packs into a
# Debian package with CPack; both carry a velmo that knows its version.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/root" > /dev/null
installed="$work/root/bin/velmo"
[ -x "$installed" ] || { echo "not installed: $installed"; exit 1; }
version=$("$installed" -V)
case "$version" in
  "velmo neznámá" | "") echo "installed velmo has no version: '$version'"; exit 1 ;;
  "velmo "*) ;;
  *) echo "unexpected version line: '$version'"; exit 1 ;;
esac

(cd "$build" && cpack -G DEB -B "$work/deb" > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/deb/*.deb)
dpkg-deb --contents "$deb" | grep -q '/bin/velmo$' || { echo "no bin/velmo in $deb"; dpkg-deb --contents "$deb"; exit 1; }
dpkg-deb --extract "$deb" "$work/extracted"
packed=$(find "$work/extracted" -path '*/bin/velmo' -type f)
[ "$("$packed" -V)" = "$version" ] || { echo "packed velmo differs"; exit 1; }
