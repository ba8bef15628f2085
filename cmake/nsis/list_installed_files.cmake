# Run by cpack once the files are staged and before makensis (CPACK_PRE_BUILD_SCRIPTS):
# writes installed_files.nsh beside the staging folder, one line per staged file,
#   !insertmacro InstalledFile "folder\name.ext"
# relative to the install folder. The template includes it with InstalledFile defined
# for each use: to record the files an install put in place, and to tell whether an
# earlier version's file is one of this version's.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT staged)
set(lines "")
foreach(file IN LISTS staged)
  string(REPLACE "/" "\\" file "${file}")
  # NSIS expands $ in strings and ends them at a quote: neither belongs in a file the
  # installer ships, so a name with one is refused rather than recorded wrongly.
  if(file MATCHES "[$\"]")
    message(FATAL_ERROR "The staged file \"${file}\" has a $ or \" in its name, which the installer cannot record.")
  endif()
  string(APPEND lines "!insertmacro InstalledFile \"${file}\"\n")
endforeach()
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/installed_files.nsh" "${lines}")
