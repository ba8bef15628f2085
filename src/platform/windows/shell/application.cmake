# The Windows executables, both GUI-subsystem programs with the version resource, the
# application icon and the manifest: the resident bridge tovrin-bridge.exe, and beside
# it its page host tovrin-bridge-page.exe with the page files as compressed resources,
# and WebView2Loader.dll. Included by src/app.
enable_language(RC)

find_program(GZIP gzip REQUIRED)
set(tovrin_windows_shell_dir ${CMAKE_CURRENT_LIST_DIR})

# Compresses page files with gzip (-n: no name or time stamp inside, so the same file
# gives the same bytes) into RCDATA resources named after each file; the shell inflates
# them with zlib. Gives the .rc source to compile into the executable.
#   tovrin_add_page_resource(OUT_VAR NAME name DIRECTORY dir FILES file...)
function(tovrin_add_page_resource out_var)
  cmake_parse_arguments(ARG "" "NAME;DIRECTORY" "FILES" ${ARGN})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  file(MAKE_DIRECTORY ${folder})
  set(lines "")
  set(packed_files "")
  foreach(file IN LISTS ARG_FILES)
    set(packed ${folder}/${file}.gz)
    add_custom_command(OUTPUT ${packed}
      COMMAND ${GZIP} -9nc ${ARG_DIRECTORY}/${file} > ${packed}
      DEPENDS ${ARG_DIRECTORY}/${file}
      VERBATIM)
    list(APPEND packed_files ${packed})
    # The name stays unquoted: windres joins a quoted name to the string before it.
    string(APPEND lines "${file} RCDATA \"${packed}\"\n")
  endforeach()
  set(source ${folder}/${ARG_NAME}.rc)
  file(CONFIGURE OUTPUT ${source} CONTENT "${lines}")
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${packed_files}")
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()

tovrin_add_page_resource(page_resource NAME tovrin_page DIRECTORY ${page_dir} FILES ${page_files})

# Each executable's identity: version strings, icon and manifest.
#   tovrin_add_identity_resource(OUT_VAR NAME name DESCRIPTION text)
set(TOVRIN_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(TOVRIN_MANIFEST ${tovrin_windows_shell_dir}/tovrin-bridge.manifest)
function(tovrin_add_identity_resource out_var)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION" "" ${ARGN})
  set(TOVRIN_INTERNAL_NAME ${ARG_NAME})
  set(TOVRIN_FILE_DESCRIPTION ${ARG_DESCRIPTION})
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.rc)
  configure_file(${tovrin_windows_shell_dir}/tovrin-bridge.rc.in ${resource} @ONLY)
  set_source_files_properties(${resource} PROPERTIES OBJECT_DEPENDS "${TOVRIN_ICON};${TOVRIN_MANIFEST}")
  set(${out_var} ${resource} PARENT_SCOPE)
endfunction()
tovrin_add_identity_resource(bridge_identity NAME tovrin-bridge DESCRIPTION "Tovrin Bridge")
# What Task Manager shows beside the bridge for the window's process.
tovrin_add_identity_resource(page_host_identity NAME tovrin-bridge-page DESCRIPTION "Tovrin Bridge window")

# WIN32: the GUI subsystem, so Windows opens no console window beside either.
# The resident bridge: what the member and the sign-in start. No web engine is ever
# loaded into it; the page host is a program of its own, ended whenever the bridge lets
# its page go, and WebView2's processes with it.
add_executable(tovrin-bridge WIN32 main.cpp ${bridge_identity})
target_link_libraries(tovrin-bridge PRIVATE tovrin_app tovrin_shell tovrin_platform tovrin_warnings)
# The page host: the window and the page, started by the resident bridge, beside it.
add_executable(tovrin-bridge-page WIN32 ${tovrin_windows_shell_dir}/page_host_main.cpp ${page_host_identity}
               ${page_resource})
target_link_libraries(tovrin-bridge-page PRIVATE tovrin_page_host tovrin_warnings)
add_dependencies(tovrin-bridge tovrin-bridge-page)
# The loader belongs beside the executables, in the build folder as in an installation.
add_custom_command(TARGET tovrin-bridge-page POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TOVRIN_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:tovrin-bridge-page>
  VERBATIM)
install(TARGETS tovrin-bridge tovrin-bridge-page RUNTIME DESTINATION .)
install(FILES ${TOVRIN_WEBVIEW2_LOADER} DESTINATION .)
