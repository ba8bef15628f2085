# Read by cpack before it packs anything (CPACK_PROJECT_CONFIG_FILE). A build without
# the application packs bridge-host.exe in its place, which serves the installer's
# tests; handed to a member, it would install a command host named "Tovrin Bridge".
# So such an installer is made only when asked for by name.
if(NOT CPACK_TOVRIN_PROGRAM STREQUAL CPACK_TOVRIN_APPLICATION AND NOT CPACK_TOVRIN_ALLOW_STAND_IN)
  message(FATAL_ERROR
    "This build has no ${CPACK_TOVRIN_APPLICATION}: the installer would carry "
    "${CPACK_TOVRIN_PROGRAM} in its place. Build the application (a build configured with "
    "TOVRIN_BUILD_APP=ON and the WebView2 SDK, as scripts/package windows does), or pass "
    "-D CPACK_TOVRIN_ALLOW_STAND_IN=ON for a test installer.")
endif()
