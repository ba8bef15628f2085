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
# The summary above is the first line of the package's description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tovrin Bridge lives in the notification area and keeps one member's copy of\n\
the guild add-on, Quellmoor, in step with the guild website: it uploads the\n\
add-on's saved data on a schedule and writes the website's member, calendar\n\
and character data back into the add-on's folder. The sync token stays in\n\
the desktop's keyring.")
