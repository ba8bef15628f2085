# The Linux executable: the page as a compressed GResource, the desktop entry, the
# AppStream description, the manual page and the icons. Included by src/app.
enable_language(C)  # glib-compile-resources writes C

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

# Compiles page files into a C source that registers them, compressed, under
# /com/tovrin/bridge/page when the program starts; the shell serves them from there.
#   tovrin_add_page_resource(OUT_VAR NAME name DIRECTORY dir FILES file...)
function(tovrin_add_page_resource out_var)
  cmake_parse_arguments(ARG "" "NAME;DIRECTORY" "FILES" ${ARGN})
  set(entries "")
  set(inputs "")
  foreach(file IN LISTS ARG_FILES)
    string(APPEND entries "    <file compressed=\"true\">${file}</file>\n")
    list(APPEND inputs ${ARG_DIRECTORY}/${file})
  endforeach()
  set(xml ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.gresource.xml)
  file(CONFIGURE OUTPUT ${xml} CONTENT
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/tovrin/bridge/page\">\n${entries}  </gresource>\n</gresources>\n")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.c)
  add_custom_command(OUTPUT ${source}
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${ARG_DIRECTORY} --generate-source
            --c-name=${ARG_NAME} --target=${source} ${xml}
    DEPENDS ${xml} ${inputs}
    COMMENT "Compiling the page files of ${ARG_DIRECTORY} into ${ARG_NAME}"
    VERBATIM)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()

tovrin_add_page_resource(page_resource NAME tovrin_page DIRECTORY ${page_dir} FILES ${page_files})
if(TARGET tovrin_shell)
  # The resident bridge: what the member and the session start. It maps no GTK and no
  # web engine; its page host is a program of its own, so that the dynamic loader
  # never maps (and relocates) WebKit's libraries into the process that stays.
  add_executable(tovrin-bridge main.cpp version_note.cpp)
  target_compile_definitions(tovrin-bridge PRIVATE TOVRIN_PROJECT_VERSION="${PROJECT_VERSION}")
  target_link_libraries(tovrin-bridge PRIVATE tovrin_app tovrin_shell tovrin_platform tovrin_warnings)
  install(TARGETS tovrin-bridge RUNTIME DESTINATION bin)

  # The page host: the window and the page, started by the resident bridge, beside it
  # in the build and in TOVRIN_PAGE_HOST_DIR (libexec/tovrin-bridge) when installed. The generated C stays apart: the
  # project's warnings are for the bridge's own code.
  add_library(tovrin_page_resource OBJECT ${page_resource})
  target_link_libraries(tovrin_page_resource PRIVATE tovrin_page_host)  # for the GLib headers
  add_executable(tovrin-bridge-page ${PROJECT_SOURCE_DIR}/src/platform/linux/shell/page_host_main.cpp
                 $<TARGET_OBJECTS:tovrin_page_resource>)
  target_link_libraries(tovrin-bridge-page PRIVATE tovrin_page_host tovrin_warnings)
  install(TARGETS tovrin-bridge-page RUNTIME DESTINATION ${TOVRIN_PAGE_HOST_DIR})
  add_dependencies(tovrin-bridge tovrin-bridge-page)
endif()

# Desktop integration: the menu entry, the AppStream description that software centres
# show, and the icon in the hicolor theme, under the application id, which is also the
# window's class.
install(FILES com.tovrin.bridge.desktop DESTINATION share/applications)
install(FILES com.tovrin.bridge.metainfo.xml DESTINATION share/metainfo)

# The manual page, compressed as Debian installs them (-n: no time stamp inside, so the
# same page gives the same file).
find_program(GZIP gzip REQUIRED)
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/tovrin-bridge.1.gz)
add_custom_command(OUTPUT ${man_page}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/tovrin-bridge.1 > ${man_page}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/tovrin-bridge.1
  VERBATIM)
add_custom_target(tovrin_man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION share/man/man1)
set(icon_theme share/icons/hicolor)
foreach(pair IN ITEMS "32x32.png|32x32" "128x128.png|128x128" "128x128@2x.png|128x128@2" "128x128@2x.png|256x256")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 folder)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file} DESTINATION ${icon_theme}/${folder}/apps
          RENAME com.tovrin.bridge.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.svg DESTINATION ${icon_theme}/scalable/apps
        RENAME com.tovrin.bridge.svg)
