# The Debian package, made by CPack's DEB generator from the install rules:
#   cpack -G DEB   (scripts/package deb does it from a release build)
# Its dependencies are what dpkg-shlibdeps finds the executable linked against, so they
# follow the libraries of the system that builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tovrin-bridge_0.1.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The token lives in a Secret Service keyring; desktops without one (a bare window
# manager) need GNOME Keyring.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
# The summary is the first line of the package's description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${TOVRIN_PACKAGE_DESCRIPTION}")

# /usr/share/doc/tovrin-bridge: what Debian asks of every package (lintian checks it):
# the licence as a machine-readable copyright file, a Debian changelog (made from
# CHANGELOG.md, gzip -9n so that the same text gives the same file), and the
# third-party notices.
set(tovrin_doc_dir share/doc/${CPACK_PACKAGE_NAME})
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
# DEP-5: the licence's text indented by one space, an empty line as " .".
# Its heading ("MIT License") is the License field's name already.
string(REGEX REPLACE "^MIT License\n+" "" license_text "${license_text}")
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
set(TOVRIN_DEBIAN_LICENSE_TEXT " ${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)

find_program(GZIP gzip REQUIRED)
set(tovrin_debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${tovrin_debian_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
    -DPACKAGE=${CPACK_PACKAGE_NAME} "-DMAINTAINER=${CPACK_PACKAGE_CONTACT}"
    -DOUTPUT=${tovrin_debian_changelog} -P ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake
  COMMAND ${GZIP} -9nf ${tovrin_debian_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake
  VERBATIM)
add_custom_target(tovrin_debian_changelog ALL DEPENDS ${tovrin_debian_changelog}.gz)
install(FILES
  ${PROJECT_BINARY_DIR}/debian/copyright
  ${tovrin_debian_changelog}.gz
  ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md
  DESTINATION ${tovrin_doc_dir}
  COMPONENT debian)
