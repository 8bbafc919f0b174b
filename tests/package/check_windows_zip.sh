#!/usr/bin/env bash
# The Windows release zip of a build (its windows/ folder as the argument) holds
# the built velmo.exe alone, and that executable, unpacked into an empty folder,
# prints under Wine the version that the zip's name carries.
set -euo pipefail
windows_build=$1
shopt -s nullglob
zips=("$windows_build"/velmo-*-windows.zip)
if [ ${#zips[@]} -ne 1 ]; then
  echo "expected one release zip in $windows_build, found ${#zips[@]}"
  exit 1
fi
zip=${zips[0]}
version=$(basename "$zip")
version=${version#velmo-}
version=${version%-windows.zip}

folder=$(mktemp -d)
trap 'rm -rf "$folder" "$folder.err"' EXIT
(cd "$folder" && cmake -E tar xf "$zip")
if [ "$(ls -A "$folder")" != velmo.exe ]; then
  echo "the zip holds: $(ls -A "$folder")"
  exit 1
fi
cmp "$folder/velmo.exe" "$windows_build/packaged/velmo.exe"
# Wine's own diagnostics are off in the tests. A start that fails says its code
# and Wine's errors, and is tried once more: Wine has been seen to end a start
# on a busy machine without a word, which says nothing of the zip.
version_printed() {
  local status=0
  printed=$(cd "$folder" && /usr/lib/wine/wine64 ./velmo.exe -V 2>"$folder.err") || status=$?
  [ $status -eq 0 ] && return 0
  echo "velmo.exe -V under Wine ended with code $status; standard error:"
  cat "$folder.err"
  echo "once more, with Wine's errors shown:"
  (cd "$folder" && WINEDEBUG=err+all /usr/lib/wine/wine64 ./velmo.exe -V 2>&1) || echo "(code $?)"
  return 1
}
version_printed || version_printed || exit 1
printed=$(printf '%s' "$printed" | tr -d '\r')
if [ "$printed" != "velmo $version" ]; then
  echo "velmo.exe -V printed '$printed'; the zip is named for '$version'"
  exit 1
fi
echo "$(basename "$zip") holds velmo.exe alone, which prints: $printed"
