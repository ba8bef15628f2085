# The package a member installs, made by CPack from the install rules: a .deb on Linux
# (cmake/debian_package.cmake), an NSIS installer on Windows (cmake/windows_package.cmake).
set(CPACK_PACKAGE_NAME tovrin-bridge)
set(CPACK_PACKAGE_VENDOR tovrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "guild add-on and guild website sync companion")
set(CPACK_PACKAGE_CONTACT "Tovrin Bridge maintainers <bridge@tovrin.example>")
set(CPACK_STRIP_FILES ON)

if(TOVRIN_PLATFORM STREQUAL "windows")
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
endif()
include(CPack)
