# cmake --install: the library, the public headers, asfkit.pc and the CMake
# package (find_package(asfkit CONFIG) gives asfkit::asfkit); the Java
# classes' jar is installed by jni/ when a JDK built it.
include(CMakePackageConfigHelpers)

set(ASFKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/asfkit)

install(TARGETS asfkit EXPORT asfkitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/asfkit
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT asfkitTargets
  NAMESPACE asfkit::
  DESTINATION ${ASFKIT_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/asfkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/asfkitConfig.cmake
  INSTALL_DESTINATION ${ASFKIT_CMAKE_DIR})
# 0.x: a new minor version may break the ABI, so only the same minor matches.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/asfkitConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/asfkitConfig.cmake ${PROJECT_BINARY_DIR}/asfkitConfigVersion.cmake
  DESTINATION ${ASFKIT_CMAKE_DIR})

# The .pc file finds its prefix from where it lies, so an install under
# another prefix (cmake --install --prefix, DESTDIR, a moved tree) stays right;
# directories given as absolute paths are taken as they are.
file(RELATIVE_PATH ASFKIT_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ASFKIT_PC_TO_PREFIX "${ASFKIT_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ASFKIT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ASFKIT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/asfkit.pc.in ${PROJECT_BINARY_DIR}/asfkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/asfkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
