# The Windows installer, made by CPack's NSIS generator from the install rules with
# cmake/nsis/NSIS.template.in (per user, no administrator rights):
#   cpack -G NSIS   (scripts/package windows does it from a release build)
# The installer takes whatever the install rules put at the top of the install tree;
# the Start menu's shortcut starts tovrin-bridge.exe there.
set(CPACK_GENERATOR NSIS)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_PACKAGE_FILE_NAME "tovrin-bridge-${PROJECT_VERSION}-setup")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tovrin Bridge")
# The uninstall entry's key under HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY com.tovrin.bridge)
set(CPACK_NSIS_PACKAGE_NAME "Tovrin Bridge")
set(CPACK_NSIS_DISPLAY_NAME "Tovrin Bridge")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
# Read by the template.
set(CPACK_TOVRIN_PROGRAM tovrin-bridge.exe)
set(CPACK_TOVRIN_RUN_VALUE "Tovrin Bridge")
# Also the running bridge's mutex, Local\<app id>.<user's SID>
# (src/platform/windows/shell/mutex_single_start.cpp): while it exists, the bridge runs.
set(CPACK_TOVRIN_APP_ID com.tovrin.bridge)
# Lists the staged files for the template, which records them at install time.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/nsis/list_installed_files.cmake)

# Beside the program: the licence, the notices of what it contains and ships (the
# WebView2 loader's licence asks for its notice with the binary) and the changelog,
# with .txt names that Windows opens in a text editor.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md DESTINATION . RENAME THIRD-PARTY-NOTICES.txt)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION . RENAME CHANGELOG.txt)
