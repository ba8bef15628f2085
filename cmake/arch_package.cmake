# The Arch package's PKGBUILD, for scripts/package arch (cmake/arch/make_arch_package.sh):
# ${PROJECT_BINARY_DIR}/arch/PKGBUILD, from cmake/arch/PKGBUILD.in with this version.
# makepkg builds the bridge again from the source tarball, as Arch builds packages;
# the checksum of that tarball is filled in when it is made.
set(TOVRIN_SOURCE_SHA256 "@TOVRIN_SOURCE_SHA256@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/arch/PKGBUILD.in ${PROJECT_BINARY_DIR}/arch/PKGBUILD @ONLY)
