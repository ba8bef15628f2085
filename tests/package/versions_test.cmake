# One version, one place: the project's version (CMakeLists.txt, project(VERSION)) is
# what every member-facing copy of it says. Fails naming each one that disagrees.
#   cmake -DVERSION=x.y.z -DSOURCE_DIR=… -DBUILD_DIR=… -P versions_test.cmake
function(expect what found)
  if(found STREQUAL VERSION)
    message(STATUS "${what}: ${found}")
  else()
    message(SEND_ERROR "${what} says \"${found}\", the project ${VERSION}")
  endif()
endfunction()

# The changelog's newest released entry (the Unreleased one is not a version yet).
file(STRINGS ${SOURCE_DIR}/CHANGELOG.md headings REGEX "^## \\[[0-9]")
list(GET headings 0 newest)
string(REGEX MATCH "^## \\[([^]]+)\\] - ([0-9-]+)" _ "${newest}")
expect("CHANGELOG.md's newest entry" "${CMAKE_MATCH_1}")
set(changelog_date "${CMAKE_MATCH_2}")

# The metainfo's newest release, listed first as AppStream asks; same date too.
file(READ ${SOURCE_DIR}/src/app/com.tovrin.bridge.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]+)\" date=\"([^\"]+)\"" _ "${metainfo}")
expect("the metainfo's newest release" "${CMAKE_MATCH_1}")
if(NOT CMAKE_MATCH_2 STREQUAL changelog_date)
  message(SEND_ERROR "the metainfo's release is dated ${CMAKE_MATCH_2}, the changelog's entry ${changelog_date}")
endif()

# The package: its version, and the installer's file name.
file(READ ${BUILD_DIR}/CPackConfig.cmake cpack)
string(REGEX MATCH "set\\(CPACK_PACKAGE_VERSION \"([^\"]+)\"\\)" _ "${cpack}")
expect("the package's version" "${CMAKE_MATCH_1}")
if(cpack MATCHES "set\\(CPACK_GENERATOR \"NSIS\"\\)")
  string(REGEX MATCH "set\\(CPACK_PACKAGE_FILE_NAME \"tovrin-bridge-([^\"]+)-setup\"\\)" _ "${cpack}")
  expect("the installer's name" "${CMAKE_MATCH_1}")
  # The executable's version resource, as configured for windres.
  file(READ ${BUILD_DIR}/src/app/tovrin-bridge.rc resource)
  string(REGEX MATCH "FILEVERSION ([0-9]+),([0-9]+),([0-9]+),0" _ "${resource}")
  expect("the version resource's FILEVERSION" "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
  string(REGEX MATCH "VALUE \"ProductVersion\", \"([^\"]+)\"" _ "${resource}")
  expect("the version resource's ProductVersion" "${CMAKE_MATCH_1}")
else()
  # The .deb's name follows its version (DEB-DEFAULT); its changelog.gz is made from
  # CHANGELOG.md when the build runs.
  string(REGEX MATCH "set\\(CPACK_DEBIAN_FILE_NAME \"([^\"]+)\"\\)" _ "${cpack}")
  if(NOT CMAKE_MATCH_1 STREQUAL "DEB-DEFAULT")
    message(SEND_ERROR "the .deb's name is ${CMAKE_MATCH_1}, not made from its version")
  endif()
  execute_process(COMMAND gzip -dc ${BUILD_DIR}/debian/changelog.gz
    OUTPUT_VARIABLE debian_changelog COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^tovrin-bridge \\(([^)]+)\\)" _ "${debian_changelog}")
  expect("the Debian changelog's newest entry" "${CMAKE_MATCH_1}")
endif()
