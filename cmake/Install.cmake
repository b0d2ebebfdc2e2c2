# Installation in the GNU directories and the Debian packages. Two components:
#   veltro  the program and its manual page                      (package veltro)
#   dev     the static libraries, their headers, the CMake package
#           (find_package(veltro), targets veltro::core and veltro::openssl) and the
#           pkg-config files veltro.pc and veltro-openssl.pc     (package libveltro-dev)
include(CMakePackageConfigHelpers)

set(VELTRO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/veltro)

# The program. Debian wants manual pages and documents compressed, without a time stamp.
install(TARGETS veltro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT veltro)
# veltro as sendmail: a link of that name beside the system's own libexec programs, never over
# an existing /usr/sbin/sendmail (a system that wants it there links to this one).
file(CREATE_LINK ../../${CMAKE_INSTALL_BINDIR}/veltro ${PROJECT_BINARY_DIR}/sendmail SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/sendmail DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/veltro
  COMPONENT veltro)
configure_file(${PROJECT_SOURCE_DIR}/doc/veltro.1.in ${PROJECT_BINARY_DIR}/veltro.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/veltro.1.gz ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/veltro.1
  COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/veltro.1 ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(veltro_compressed_documents ALL
  DEPENDS ${PROJECT_BINARY_DIR}/veltro.1.gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/veltro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT veltro)
foreach(component veltro dev)
  set(package veltro)
  if(component STREQUAL dev)
    set(package libveltro-dev)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The libraries, in two exports, so that a project using only the core needs no OpenSSL
# headers.
install(TARGETS veltro_core EXPORT veltroTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS veltro_openssl EXPORT veltroOpenSSLTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# The headers keep their folders (they include each other as "net/IdIOHandler.h"); the
# program's own units are not part of the library.
# Of the operating-system homes, only the one this build uses.
set(VELTRO_OTHER_PLATFORM_HOME windows)
if(VELTRO_PLATFORM_HOME STREQUAL windows)
  set(VELTRO_OTHER_PLATFORM_HOME posix)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veltro
  COMPONENT dev FILES_MATCHING PATTERN "*.h" PATTERN "*.inc" PATTERN app EXCLUDE
  PATTERN ${VELTRO_OTHER_PLATFORM_HOME} EXCLUDE)
install(EXPORT veltroTargets NAMESPACE veltro:: DESTINATION ${VELTRO_CMAKE_DIR} COMPONENT dev)
install(EXPORT veltroOpenSSLTargets NAMESPACE veltro:: DESTINATION ${VELTRO_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veltroConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veltroConfig.cmake INSTALL_DESTINATION ${VELTRO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veltroConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veltroConfig.cmake
  ${PROJECT_BINARY_DIR}/veltroConfigVersion.cmake DESTINATION ${VELTRO_CMAKE_DIR} COMPONENT dev)

# The pkg-config files name the prefix the files are installed under, which is known only
# when installing (cmake --install --prefix, CPack's /usr).
foreach(name veltro veltro-openssl)
  install(CODE "
    set(PROJECT_VERSION ${PROJECT_VERSION})
    set(CMAKE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
    set(CMAKE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in
      ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)" COMPONENT dev)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

# One build makes both Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL veltro dev)
set(CPACK_PACKAGE_NAME veltro)
set(CPACK_PACKAGE_VENDOR "veltro")
set(CPACK_PACKAGE_CONTACT "veltro developers <veltro@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_VELTRO_PACKAGE_NAME veltro)
set(CPACK_DEBIAN_VELTRO_PACKAGE_SECTION mail)
set(CPACK_COMPONENT_VELTRO_DESCRIPTION "send one e-mail through an SMTP server
veltro sends one e-mail with a text body and file attachments through an SMTP
server, with STARTTLS or implicit TLS and SMTP authentication (LOGIN, PLAIN,
CRAM-MD5, SCRAM-SHA-256, XOAUTH2, OAUTHBEARER). Every setting comes from its
command line.")
# The program's shared-library dependencies (OpenSSL, the C library) come from
# dpkg-shlibdeps.
set(CPACK_DEBIAN_VELTRO_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libveltro-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "veltro's C++20 component library for sending e-mail (development files)
The component library behind veltro: message model and MIME writer, content
encoders, an SMTP client with authentication, the connection and socket
layers (veltro::core: standard library, POSIX and libidn2), and hashes and TLS
over OpenSSL 3 (veltro::openssl). Static libraries, headers, a CMake package
for find_package(veltro) and pkg-config files.")
# The core names libidn2 (domain names as A-labels) in its link interface and in veltro.pc.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libidn2-dev")
# Only veltro::openssl (veltro-openssl.pc) needs OpenSSL's development files.
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "libssl-dev (>= 3)")
set(CPACK_STRIP_FILES bin/veltro)
include(CPack)
