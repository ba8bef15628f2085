#!/usr/bin/env bash
# cmake --install of the build: the executable with its version note, a valid desktop
# entry, and the icon under the application id in every hicolor size.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-install.XXXXXX")
trap 'rm -rf -- "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/bin/tovrin-bridge" ] || fail "bin/tovrin-bridge is missing"
readelf -n "$prefix/bin/tovrin-bridge" | grep -q 'Tovrin' || fail "no version note"
readelf -x .note.tovrin.version "$prefix/bin/tovrin-bridge" | grep -q '302e312e 3000' \
  || fail "the version note does not hold 0.1.0"

entry=$prefix/share/applications/com.tovrin.bridge.desktop
[ -f "$entry" ] || fail "the desktop entry is missing"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Name=Tovrin Bridge' "$entry" || fail "the entry's name"
grep -qx 'Icon=com.tovrin.bridge' "$entry" || fail "the entry's icon"

for pair in 32x32:32 128x128:128 128x128@2:256 256x256:256; do
  folder=${pair%%:*} size=${pair##*:}
  icon=$prefix/share/icons/hicolor/$folder/apps/com.tovrin.bridge.png
  [ -f "$icon" ] || fail "$icon is missing"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "$icon is not ${size}x${size}"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/com.tovrin.bridge.svg" ] || fail "the scalable icon is missing"
echo "1 passed, 0 failed"
