# Hardened executables: what a member runs reads data from the network, so a memory
# error in it should crash rather than be steered.
#
# Linux: the distribution's hardening flags as dpkg-buildflags gives them on Debian
# (fortified string and memory calls, stack protector, full RELRO with bind-now; PIE
# too, which Debian's compiler makes by default and CMake asks for below). Where
# dpkg-buildflags is missing, the same flags spelled out. Fortifying needs an
# optimised build, so a Debug build takes everything but that. The sanitizer and fuzz
# presets turn the whole of it off: their runtimes do the checking there.
#
# Windows (MinGW-w64): ASLR with high-entropy addresses, DEP (NX) and the stack
# protector (GCC's libssp, linked statically like the rest of the runtime).
#
# tests/package/hardening_check.py checks the built files for all of it.
option(TOVRIN_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT TOVRIN_HARDENING)
  return()
endif()

if(WIN32)
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong
    LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
  message(STATUS "Hardening flags: -fstack-protector-strong --dynamicbase --high-entropy-va --nxcompat")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Only the optimised build types fortify (glibc warns, and -Werror fails, without -O).
# They also map the source folder's path away, for the same file from any checkout; a
# Debug build keeps it, so that a debugger finds the sources.
set(tovrin_maint_options "hardening=+all")
if(CMAKE_BUILD_TYPE STREQUAL "" OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(tovrin_maint_options "hardening=+all,-fortify reproducible=-fixfilepath,-fixdebugpath")
endif()

find_program(TOVRIN_DPKG_BUILDFLAGS dpkg-buildflags)
if(TOVRIN_DPKG_BUILDFLAGS)
  # The build type picks the optimisation and debug information, not Debian's -O2 -g.
  # Run from the source folder, so that -ffile-prefix-map strips its path.
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
        "DEB_BUILD_MAINT_OPTIONS=${tovrin_maint_options}"
        "DEB_CXXFLAGS_MAINT_STRIP=-O2 -g"
        ${TOVRIN_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(tovrin_${kind} ${flags})
  endforeach()
else()
  set(tovrin_CPPFLAGS)
  if(NOT tovrin_maint_options MATCHES "-fortify")
    set(tovrin_CPPFLAGS -D_FORTIFY_SOURCE=2)
  endif()
  set(tovrin_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(tovrin_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
add_compile_options(${tovrin_CPPFLAGS} ${tovrin_CXXFLAGS})
add_link_options(${tovrin_LDFLAGS})
list(JOIN tovrin_CPPFLAGS " " cppflags)
list(JOIN tovrin_CXXFLAGS " " cxxflags)
list(JOIN tovrin_LDFLAGS " " ldflags)
message(STATUS "Hardening flags: ${cppflags} ${cxxflags} ${ldflags}")
