#!/usr/bin/env bash
# Makes the Arch package as Arch builds packages: makepkg runs the PKGBUILD, which
# builds the bridge from a source tarball of this checkout and installs it:
#   make_arch_package.sh BUILD_DIR SOURCE_DIR OUTPUT_DIR
# BUILD_DIR gives the PKGBUILD (BUILD_DIR/arch/PKGBUILD, written by CMake). Into
# OUTPUT_DIR: the PKGBUILD with the tarball's checksum, its .SRCINFO, the tarball
# (tovrin-bridge-VERSION.tar.gz: the checkout without what git ignores) and the package,
# tovrin-bridge-VERSION-1-x86_64.pkg.tar.zst (.pkg.tar.gz without zstd).
# On Debian, makepkg --nodeps: Arch's build dependencies cannot be installed there,
# Debian's libraries serve the build. makepkg refuses root, so as root it runs as
# nobody.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
output=$3

pkgbuild=$build/arch/PKGBUILD
[ -f "$pkgbuild" ] || { echo "make_arch_package: $pkgbuild is missing: configure $build first" >&2; exit 1; }
version=$(sed -n 's/^pkgver=//p' "$pkgbuild")
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 \
  || { echo "make_arch_package: $source is not a git checkout: the source tarball is made of the files git knows" >&2; exit 1; }
name=tovrin-bridge-$version

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-arch.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/pkgbuild" "$work/home"

# The files of the checkout that git does not ignore, as they are (edits and new
# files included); the same files give the same bytes: names sorted, one owner, one
# time.
git -C "$source" ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
  [ -f "$source/$file" ] && printf '%s\0' "$file"
done | tar -C "$source" --null -T - --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
  --transform "s,^,$name/," -cf - | gzip -9n >"$work/pkgbuild/$name.tar.gz"
sha256=$(sha256sum "$work/pkgbuild/$name.tar.gz" | cut -d' ' -f1)
sed "s/@TOVRIN_SOURCE_SHA256@/$sha256/" "$pkgbuild" >"$work/pkgbuild/PKGBUILD"

extension=.pkg.tar.gz
if command -v zstd >/dev/null; then extension=.pkg.tar.zst; fi
as_builder=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$work/pkgbuild" "$work/home"
  as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
(
  cd "$work/pkgbuild"
  "${as_builder[@]}" env HOME="$work/home" PKGEXT="$extension" PKGDEST="$work/pkgbuild" \
    makepkg --nodeps --noconfirm --noprogressbar --force
  "${as_builder[@]}" env HOME="$work/home" makepkg --printsrcinfo >"$work/SRCINFO"
)

mkdir -p "$output"
cp "$work/pkgbuild/PKGBUILD" "$work/pkgbuild/$name.tar.gz" "$work/pkgbuild/"tovrin-bridge-"$version"-*"$extension" "$output"/
cp "$work/SRCINFO" "$output/.SRCINFO"
