# The Windows program as a zip (cpack): veltro.exe, the README and the licence text. The
# project has granted no licence yet; the copyright file says so, and it is what ships.
install(TARGETS veltro RUNTIME DESTINATION . COMPONENT veltro)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT veltro)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION . RENAME COPYRIGHT.txt
  COMPONENT veltro)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME veltro)
set(CPACK_PACKAGE_VENDOR "veltro")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_COMPONENTS_ALL veltro)
set(CPACK_STRIP_FILES veltro.exe)
include(CPack)
