#!/usr/bin/env bash
# The Debian package as a member gets it: made by CPack from this build, its metadata
# checked, installed with apt into this machine's root, the installed bridge started
# on a virtual display, and removed again without leaving a file behind.
#   package_test.sh BUILD_DIR SOURCE_DIR
# Installing needs root; as another user, or where a tovrin-bridge is installed
# already, the test stops after the checks of the package itself (status 77: skipped).
set -euo pipefail
build=$1
source=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-package.XXXXXX")
chmod 0755 "$work"  # apt reads the package as its own unprivileged user
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then apt-get remove --purge -y -qq tovrin-bridge >/dev/null 2>&1 || true; fi
  rm -rf -- "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

FILES=(
  /usr/bin/tovrin-bridge
  /usr/share/applications/com.tovrin.bridge.desktop
  /usr/share/metainfo/com.tovrin.bridge.metainfo.xml
  /usr/share/man/man1/tovrin-bridge.1.gz
  /usr/share/icons/hicolor/32x32/apps/com.tovrin.bridge.png
  /usr/share/icons/hicolor/256x256/apps/com.tovrin.bridge.png
  /usr/share/icons/hicolor/scalable/apps/com.tovrin.bridge.svg
  /usr/share/doc/tovrin-bridge/copyright
  /usr/share/doc/tovrin-bridge/changelog.gz
  /usr/share/doc/tovrin-bridge/THIRD-PARTY-NOTICES.md
)

# --- the package itself ------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
debs=("$work"/tovrin-bridge_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no tovrin-bridge_*.deb"
deb=${debs[0]}
[ "$(basename "$deb")" = "tovrin-bridge_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb" ] \
  || fail "the file name $(basename "$deb") is not package_version_architecture.deb"
[ "$(dpkg-deb -f "$deb" Package)" = tovrin-bridge ] || fail "the package's name"

# Found by dpkg-shlibdeps from what the executable links, not written by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libdbusmenu-glib4 libc6; do
  grep -q "\\b$library\\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg-deb -x "$deb" "$work/root"
for file in "${FILES[@]}"; do
  [ -f "$work/root$file" ] || fail "the package has no $file"
done
appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.tovrin.bridge.metainfo.xml" >/dev/null \
  || fail "appstreamcli refused the metainfo file"
desktop-file-validate "$work/root/usr/share/applications/com.tovrin.bridge.desktop" \
  || fail "desktop-file-validate refused the desktop entry"
zcat "$work/root/usr/share/man/man1/tovrin-bridge.1.gz" | grep -q '^\.TH TOVRIN-BRIDGE 1' || fail "the manual page"
grep -q '^License: Expat$' "$work/root/usr/share/doc/tovrin-bridge/copyright" || fail "the copyright file names no licence"
zcat "$work/root/usr/share/doc/tovrin-bridge/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$(dpkg-deb -f "$deb" Version)" ] \
  || fail "the changelog's newest entry is not the package's version"

# Debian's own checks of a binary package: any error or warning fails (the
# informational tags, such as a missing upstream signing key, do not).
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log" >&2; fail "lintian found errors or warnings"; }

# --- installed into this machine --------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped installing: it needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' tovrin-bridge 2>/dev/null | grep -q installed || [ -e /usr/bin/tovrin-bridge ]; then
  echo "skipped installing: a tovrin-bridge is installed on this machine already"
  exit 77
fi

installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get install refused the package"; }
for file in "${FILES[@]}"; do
  [ -f "$file" ] || fail "installed, $file is missing"
done
[ "$(command -v tovrin-bridge)" = /usr/bin/tovrin-bridge ] || fail "tovrin-bridge is not on PATH"

# The installed bridge, started by name as the menu entry does, shows its window.
"$source/scripts/with-session" --display -- bash -c '
  tovrin-bridge 2>"$HOME/stderr.txt" &
  pid=$!
  # xdotool gives up on an X error when a window it looks at vanishes meanwhile (the
  # web view makes and drops windows of its own as it starts): it looks again.
  found=
  for _ in $(seq 60); do
    found=$(xdotool search --onlyvisible --pid "$pid" --name "^Tovrin Bridge\$" 2>/dev/null | head -n1) || true
    [ -n "$found" ] && break
    sleep 1
  done
  kill -TERM "$pid"; wait "$pid" || true
  [ -n "$found" ] || { echo "FAIL: the installed bridge showed no window" >&2; cat "$HOME/stderr.txt" >&2; exit 1; }
  [ ! -s "$HOME/stderr.txt" ] || { echo "FAIL: the installed bridge wrote:" >&2; cat "$HOME/stderr.txt" >&2; exit 1; }
' || fail "the installed bridge did not run"

apt-get remove --purge -y -qq tovrin-bridge >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get remove"; }
installed=0
for file in "${FILES[@]}"; do
  [ ! -e "$file" ] || fail "removed, $file is still there"
done
! dpkg-query -W -f='${Status}' tovrin-bridge 2>/dev/null | grep -q installed || fail "dpkg still lists tovrin-bridge"
echo "1 passed, 0 failed"
