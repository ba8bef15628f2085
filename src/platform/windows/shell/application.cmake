# The Windows executable: a GUI-subsystem program with the page files as compressed
# resources, the version resource, the application icon and the manifest, and
# WebView2Loader.dll beside it. Included by src/app.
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

# The executable's identity: version strings, icon and manifest.
set(TOVRIN_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(TOVRIN_MANIFEST ${tovrin_windows_shell_dir}/tovrin-bridge.manifest)
set(identity_resource ${CMAKE_CURRENT_BINARY_DIR}/tovrin-bridge.rc)
configure_file(${tovrin_windows_shell_dir}/tovrin-bridge.rc.in ${identity_resource} @ONLY)
set_source_files_properties(${identity_resource} PROPERTIES OBJECT_DEPENDS "${TOVRIN_ICON};${TOVRIN_MANIFEST}")

# WIN32: the GUI subsystem, so Windows opens no console window beside the bridge.
add_executable(tovrin-bridge WIN32 main.cpp ${identity_resource} ${page_resource})
target_link_libraries(tovrin-bridge PRIVATE tovrin_app tovrin_shell tovrin_platform tovrin_warnings)
# The loader belongs beside the executable, in the build folder as in an installation.
add_custom_command(TARGET tovrin-bridge POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TOVRIN_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:tovrin-bridge>
  VERBATIM)
install(TARGETS tovrin-bridge RUNTIME DESTINATION .)
install(FILES ${TOVRIN_WEBVIEW2_LOADER} DESTINATION .)
