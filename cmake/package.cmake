# The package a member installs, made by CPack from the install rules: a .deb on Linux
# (cmake/debian_package.cmake), an NSIS installer on Windows (cmake/windows_package.cmake).
set(CPACK_PACKAGE_NAME tovrin-bridge)
set(CPACK_PACKAGE_VENDOR tovrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "guild add-on and guild website sync companion")
set(CPACK_PACKAGE_CONTACT "Tovrin Bridge maintainers <bridge@tovrin.example>")
set(CPACK_STRIP_FILES ON)
# The RPM's and the Arch package's summary: the same, with a capital, as theirs start
# (rpmlint checks it); a Debian synopsis does not.
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(TOVRIN_PACKAGE_SUMMARY "${first}${rest}")
# The rest of the description, after the summary: the .deb's, the RPM's and the Arch
# package's.
set(TOVRIN_PACKAGE_DESCRIPTION
  "Tovrin Bridge lives in the notification area and keeps one member's copy of\n\
the guild add-on, Quellmoor, in step with the guild website: it uploads the\n\
add-on's saved data on a schedule and writes the website's member, calendar\n\
and character data back into the add-on's folder. The sync token stays in\n\
the desktop's keyring.")

if(TOVRIN_PLATFORM STREQUAL "windows")
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
  # Not CPack's: made by scripts/package rpm and arch from what this build generates.
  include(${CMAKE_CURRENT_LIST_DIR}/rpm_package.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/arch_package.cmake)
endif()
include(CPack)
