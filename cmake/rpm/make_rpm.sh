#!/usr/bin/env bash
# Makes the RPM from a build that is already made (scripts/package rpm: build/release;
# the package tests: the test build), and checks it with rpmlint:
#   make_rpm.sh BUILD_DIR SOURCE_DIR OUTPUT_DIR   -> OUTPUT_DIR/tovrin-bridge-VERSION-1.ARCH.rpm
# The build's files are staged with cmake --install --strip (what CPack does for the
# .deb), and rpmbuild packages that tree with BUILD_DIR/rpm/tovrin-bridge.spec.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
output=$3
here=$(dirname "$(realpath "$0")")

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-rpm.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
spec=$build/rpm/tovrin-bridge.spec
[ -f "$spec" ] || { echo "make_rpm: $spec is missing: build $build first" >&2; exit 1; }

DESTDIR=$work/staged cmake --install "$build" --prefix /usr --component bridge --strip >/dev/null
mkdir -p "$output"
# Debian's brp-compress (it would gzip the manual pages again) runs bash's read -d
# under /bin/sh and fails on every page; the build has compressed the page already.
rpmbuild -bb --quiet \
  --define "_topdir $work/rpmbuild" \
  --define "_rpmdir $(realpath "$output")" \
  --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm" \
  --define "tovrin_staged $work/staged" \
  --define "tovrin_source $source" \
  --define "__brp_compress %{nil}" \
  "$spec"

# Any error fails; the warnings that stay are explained in the rpmlintrc.
rpmlint --config "$here/rpmlint.toml" --rpmlintrc "$here/tovrin-bridge.rpmlintrc" "$spec" "$output"/tovrin-bridge-*.rpm
