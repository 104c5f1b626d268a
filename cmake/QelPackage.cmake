# What `cmake --install` adds for others to build on the installed tree: the CMake package Qel
# (imported targets Qel::platform, Qel::hostkit and Qel::framework, qel_add_bundle, a version
# file) and the pkg-config files for hosts: the platform library (qelplatform.pc) and the host
# kit for C++ hosts (qelhostkit.pc).
include(CMakePackageConfigHelpers)

set(QEL_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Qel)
install(EXPORT QelTargets NAMESPACE Qel:: FILE QelTargets.cmake DESTINATION ${QEL_CMAKE_INSTALL_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QelConfig.cmake
  INSTALL_DESTINATION ${QEL_CMAKE_INSTALL_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
# 0.x releases promise nothing across minor versions.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/QelConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QelConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/QelAddBundle.cmake
  DESTINATION ${QEL_CMAKE_INSTALL_DIR})

# The .pc file finds its prefix from where it lies, so that `cmake --install --prefix P`
# yields a working file whatever prefix was configured.
file(RELATIVE_PATH QEL_PC_PREFIX_FROM_PCFILEDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QEL_PC_PREFIX_FROM_PCFILEDIR "${QEL_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qelplatform.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qelplatform.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/qelhostkit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qelhostkit.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qelplatform.pc ${CMAKE_CURRENT_BINARY_DIR}/qelhostkit.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# What a developer reads beside the installed tree: the host and decoder guides and the
# examples they point to (the examples build against the installed package as they stand).
install(FILES ${PROJECT_SOURCE_DIR}/docs/hosts.md ${PROJECT_SOURCE_DIR}/docs/decoders.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})
