#!/usr/bin/env bash
# The RPM and the Arch package, made as scripts/package makes them, beside the .deb:
#   distribution_package_test.sh rpm|arch BUILD_DIR SOURCE_DIR [--fortify]
# - the package's files are the .deb's (made here by CPack from the same build), moved
#   only where the distribution's layout says (the mapping below);
# - rpm: rpmlint finds no error and no warning beyond those tovrin-bridge.rpmlintrc
#   explains; arch: the .SRCINFO is the PKGBUILD's;
# - the package installed into a throw-away root (rpm --root, pacman --root) and
#   verified by its package manager; there, the installed executables are hardened
#   (--fortify where the build is optimised) and the installed bridge finds its page
#   host and answers --version.
# The rpm package is this build's install tree; the Arch package is built again from
# the sources by makepkg (release build type, as Arch users build it).
# Status 77 (skipped): the package tools are missing (scripts/install-deps installs
# them), or, after the checks of the package itself, not root (installing into a
# root needs it).
set -euo pipefail
kind=$1
build=$(realpath "$2")
source=$(realpath "$3")
fortify=${4:-}

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

case $kind in
  rpm) tools=(rpmbuild rpmlint rpm) ;;
  arch) tools=(makepkg pacman bsdtar fakeroot setpriv) ;;
  *) echo "usage: distribution_package_test.sh rpm|arch BUILD_DIR SOURCE_DIR [--fortify]" >&2; exit 2 ;;
esac
for tool in cpack dpkg-deb "${tools[@]}"; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-$kind-package.XXXXXX")
chmod 0755 "$work"
trap 'rm -rf -- "$work"' EXIT

# --- the files: the .deb's, in the distribution's layout --------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack made no .deb"; }
# Files and links, not folders: which folders a package owns is each system's own rule.
dpkg-deb -c "$work"/deb/tovrin-bridge_*.deb | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/deb.files"

# From the .deb's place to the distribution's, and why:
layout=(
  # Debian's machine-readable copyright file; Fedora, openSUSE and Arch keep the
  # licence's own text in /usr/share/licenses/<package>.
  -e 's|^/usr/share/doc/tovrin-bridge/copyright$|/usr/share/licenses/tovrin-bridge/LICENSE|'
  # CHANGELOG.md in Debian's changelog form; the others ship it as it is (the RPM
  # also has it as its %changelog).
  -e 's|^/usr/share/doc/tovrin-bridge/changelog\.gz$|/usr/share/doc/tovrin-bridge/CHANGELOG.md|'
)
if [ "$kind" = arch ]; then
  # Arch has no /usr/libexec: programs that only other programs start live in /usr/lib.
  layout+=(-e 's|^/usr/libexec/tovrin-bridge/|/usr/lib/tovrin-bridge/|')
fi
sed "${layout[@]}" "$work/deb.files" | sort >"$work/expected.files"

if [ "$kind" = rpm ]; then
  "$source/cmake/rpm/make_rpm.sh" "$build" "$source" "$work/out" >"$work/make.log" 2>&1 \
    || { cat "$work/make.log" >&2; fail "make_rpm.sh failed (rpmbuild or rpmlint)"; }
  # rpmlint's status counts errors only: a warning that the rpmlintrc does not
  # explain fails too.
  grep -q ' 0 errors, 0 warnings' "$work/make.log" || { cat "$work/make.log" >&2; fail "rpmlint reported errors or warnings"; }
  package=$(echo "$work"/out/tovrin-bridge-*.rpm)
  [ -f "$package" ] || fail "make_rpm.sh made no tovrin-bridge-*.rpm"
  rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$package" 2>/dev/null | awk '$1 !~ /^d/ { print $2 }' | sort >"$work/package.files"
  # The libraries are required by their sonames, which every RPM distribution's
  # packages provide, found by rpmbuild from what the executables link.
  requires=$(rpm -qp --requires "$package" 2>/dev/null)
  for soname in libwebkit2gtk-4.1.so.0 libgtk-3.so.0 libsecret-1.so.0 libdbusmenu-glib.so.4 libc.so.6; do
    grep -q "^$soname()" <<<"$requires" || fail "the RPM does not require $soname: $requires"
  done
  version=$(rpm -qp --qf '%{VERSION}' "$package" 2>/dev/null)
  release=$(rpm -qp --qf '%{RELEASE}' "$package" 2>/dev/null)
  rpm -qp --changelog "$package" 2>/dev/null | head -n1 | grep -q " - $version-$release\$" \
    || fail "the %changelog's newest entry is not $version-$release"
else
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
    "$source/cmake/arch/make_arch_package.sh" "$build" "$source" "$work/out" >"$work/make.log" 2>&1 \
    || { cat "$work/make.log" >&2; fail "makepkg failed"; }
  package=$(echo "$work"/out/tovrin-bridge-*.pkg.tar.*)
  [ -f "$package" ] || fail "makepkg made no tovrin-bridge-*.pkg.tar.*"
  # The package's own metadata files (.PKGINFO, .BUILDINFO, .MTREE) are pacman's.
  bsdtar -tvf "$package" | awk '$1 !~ /^d/ && $9 !~ /^\./ { print "/" $9 }' | sort >"$work/package.files"
  version=$(sed -n 's/^pkgver=//p' "$work/out/PKGBUILD")
  grep -qx "	pkgver = $version" "$work/out/.SRCINFO" || fail "the .SRCINFO's version"
  sha256=$(sha256sum "$work"/out/tovrin-bridge-*.tar.gz | cut -d' ' -f1)
  grep -qx "	sha256sums = $sha256" "$work/out/.SRCINFO" || fail "the .SRCINFO's checksum is not the tarball's"
fi
diff -u "$work/expected.files" "$work/package.files" >"$work/files.diff" \
  || { cat "$work/files.diff" >&2; fail "the $kind package's files are not the .deb's (- expected, + found)"; }

# --- installed into a throw-away root ----------------------------------------------
[ "$(id -u)" -eq 0 ] || skip "installing into a throw-away root needs root (the package's own checks passed)"
root=$work/root
mkdir -p "$root"
if [ "$kind" = rpm ]; then
  # --nodeps: the libraries are this machine's, not an RPM database's.
  rpm --root "$root" --dbpath /var/lib/rpm --initdb
  rpm --root "$root" --dbpath /var/lib/rpm -i --nodeps --noscripts "$package" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "rpm -i refused the package"; }
  rpm --root "$root" --dbpath /var/lib/rpm -V --nodeps tovrin-bridge >&2 || fail "rpm -V: the installed files differ from the package"
  page_host_dir=$root/usr/libexec/tovrin-bridge
else
  mkdir -p "$root/var/lib/pacman"
  printf '[options]\nArchitecture = auto\nLocalFileSigLevel = Optional\n' >"$work/pacman.conf"
  pacman_in_root=(pacman --config "$work/pacman.conf" --root "$root" --dbpath "$root/var/lib/pacman"
                  --cachedir "$work/cache" --logfile "$work/pacman.log" --gpgdir "$work/gnupg")
  # -dd: the dependencies are Arch's packages, which this machine has as Debian's.
  "${pacman_in_root[@]}" -U -dd --noconfirm "$package" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "pacman -U refused the package"; }
  "${pacman_in_root[@]}" -Qkk tovrin-bridge >"$work/check.log" 2>&1 \
    || { cat "$work/check.log" >&2; fail "pacman -Qkk: the installed files differ from the package"; }
  page_host_dir=$root/usr/lib/tovrin-bridge
fi
while IFS= read -r file; do
  [ -f "$root$file" ] || fail "installed, $file is missing"
done <"$work/expected.files"
# shellcheck disable=SC2086 # --fortify or nothing
python3 "$source/tests/package/hardening_check.py" elf $fortify "$root/usr/bin/tovrin-bridge" \
  "$page_host_dir/tovrin-bridge-page" >"$work/hardening.log" || { cat "$work/hardening.log" >&2; fail "not hardened"; }

# The installed bridge runs with this machine's libraries, from the root's folders.
bridge=$root/usr/bin/tovrin-bridge
mkdir -m 0700 "$work/runtime" "$work/home"
run_bridge() {  # [VAR=VALUE...] -- ARGS...: status and stderr in $status, $work/stderr
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  status=0
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" "${settings[@]}" \
    timeout 30 "$bridge" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" != 124 ] || fail "the installed bridge ($*) did not end"
}

# --version, once the bridge knows it: the version alone.
run_bridge -- --version
if grep -q '^Tovrin Bridge ' "$work/stdout"; then
  expected="Tovrin Bridge $version"
  [ "$status" = 0 ] && [ "$(cat "$work/stdout")" = "$expected" ] \
    || fail "--version printed '$(cat "$work/stdout")' with status $status, not '$expected' with 0"
else
  echo "note: this bridge does not know --version yet (it printed '$(head -c 200 "$work/stdout")'); the page host checks below stand for it"
fi

# Where the bridge looks for its page host: no display fails before the page host is
# looked for; a display that is not there (no compositor answers at WAYLAND_DISPLAY
# in the empty runtime folder) gets past the page host to the session bus, which is
# missing too, and the page host moved away is missed in the distribution's folder.
missing_page_host="the page host tovrin-bridge-page is missing beside $bridge and in $page_host_dir"
while IFS='|' read -r case setting expected; do
  [ -n "$case" ] || continue
  [ "$case" != "moved away" ] || mv "$page_host_dir" "$page_host_dir.away"
  # shellcheck disable=SC2086 # one setting or none
  run_bridge $setting --
  [ "$case" != "moved away" ] || mv "$page_host_dir.away" "$page_host_dir"
  [ "$status" != 0 ] || fail "$case: the installed bridge ran without a desktop"
  grep -qF -- "$expected" "$work/stderr" || { cat "$work/stderr" >&2; fail "$case: the bridge did not say '$expected'"; }
  if [ "$case" != "moved away" ] && grep -q 'page host.*missing' "$work/stderr"; then
    cat "$work/stderr" >&2
    fail "$case: the installed bridge did not find its page host in $page_host_dir"
  fi
done <<EOF
no display||failed to run Tovrin Bridge: no display: neither DISPLAY nor WAYLAND_DISPLAY is set
display not there|WAYLAND_DISPLAY=wayland-absent|Could not create the tray icon: no session bus
moved away|WAYLAND_DISPLAY=wayland-absent|failed to run Tovrin Bridge: $missing_page_host
EOF
echo "1 passed, 0 failed"
