# Installation in the GNU directories and the Debian package: the program and its manual
# page, the libraries with their headers, and a CMake package so that other projects use
# the library with find_package(veltro) and the targets veltro::core and veltro::openssl.
include(CMakePackageConfigHelpers)

set(VELTRO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/veltro)

install(TARGETS veltro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/doc/veltro.1.in ${PROJECT_BINARY_DIR}/veltro.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/veltro.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Two exports, so that a project using only the core needs no OpenSSL headers.
install(TARGETS veltro_core EXPORT veltroTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS veltro_openssl EXPORT veltroOpenSSLTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The headers keep their folders (they include each other as "net/IdIOHandler.h"); the
# program's own units are not part of the library.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veltro
  FILES_MATCHING PATTERN "*.h" PATTERN "*.inc"
  PATTERN app EXCLUDE)
install(EXPORT veltroTargets NAMESPACE veltro:: DESTINATION ${VELTRO_CMAKE_DIR})
install(EXPORT veltroOpenSSLTargets NAMESPACE veltro:: DESTINATION ${VELTRO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veltroConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veltroConfig.cmake INSTALL_DESTINATION ${VELTRO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veltroConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veltroConfig.cmake
  ${PROJECT_BINARY_DIR}/veltroConfigVersion.cmake DESTINATION ${VELTRO_CMAKE_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltro)
set(CPACK_PACKAGE_VENDOR "veltro")
set(CPACK_PACKAGE_CONTACT "veltro developers <veltro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send one e-mail through an SMTP server")
set(CPACK_PACKAGE_DESCRIPTION "veltro sends one e-mail with a text body and file attachments \
through an SMTP server, with STARTTLS or implicit TLS and SMTP authentication. The package \
also holds its component library (message model, MIME writer, encoders, SMTP client) with \
headers and a CMake package for find_package(veltro).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
# The program's shared-library dependencies (OpenSSL, the C++ runtime) come from
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libssl-dev")
set(CPACK_STRIP_FILES bin/veltro)
include(CPack)
