# Dependencies of a cross build, taken from the build machine's Debian packages
# without letting the cross compiler see the build machine's own system headers.

# nlohmann-json is header-only. Its package configuration would add /usr/include,
# which holds the build machine's C library, so only its own folder is exposed.
set(TOVRIN_NLOHMANN_INCLUDE /usr/include/nlohmann)
if(NOT EXISTS ${TOVRIN_NLOHMANN_INCLUDE}/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
set(tovrin_cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${tovrin_cross_include})
file(CREATE_LINK ${TOVRIN_NLOHMANN_INCLUDE} ${tovrin_cross_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${tovrin_cross_include})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
