# The RPM's spec file, for scripts/package rpm (cmake/rpm/make_rpm.sh):
# ${PROJECT_BINARY_DIR}/rpm/tovrin-bridge.spec, from cmake/rpm/tovrin-bridge.spec.in
# with this build's version and page host folder, and a %changelog made from
# CHANGELOG.md. rpmbuild packages the install tree of this build as it is.
set(tovrin_rpm_dir ${PROJECT_BINARY_DIR}/rpm)
configure_file(${CMAKE_CURRENT_LIST_DIR}/rpm/tovrin-bridge.spec.in ${tovrin_rpm_dir}/spec-head @ONLY)

add_custom_command(OUTPUT ${tovrin_rpm_dir}/tovrin-bridge.spec
  COMMAND ${CMAKE_COMMAND} -DSTYLE=rpm -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
    -DPACKAGE=${CPACK_PACKAGE_NAME} "-DMAINTAINER=${CPACK_PACKAGE_CONTACT}"
    -DOUTPUT=${tovrin_rpm_dir}/changelog -P ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake
  COMMAND ${CMAKE_COMMAND} -E cat ${tovrin_rpm_dir}/spec-head ${tovrin_rpm_dir}/changelog
    > ${tovrin_rpm_dir}/tovrin-bridge.spec
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/changelog.cmake
    ${tovrin_rpm_dir}/spec-head
  VERBATIM)
add_custom_target(tovrin_rpm_spec ALL DEPENDS ${tovrin_rpm_dir}/tovrin-bridge.spec)
