# The tests of the Windows build: the test programs of every area whose tests need nothing
# but the library (no fork, no POSIX sockets or files, no OpenSSL), the Windows units' own
# tests (tests/windows), and veltro.exe end to end. CTest runs them through Wine
# (CMAKE_CROSSCOMPILING_EMULATOR, scripts/wine-run).

# GoogleTest built from the sources Debian ships (libgtest-dev), with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest SYSTEM EXCLUDE_FROM_ALL)
set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS -w)
include(GoogleTest)

# The loopback and scripted SMTP servers speak through Winsock 2 directly (support/windows).
add_library(veltro_test_support STATIC support/LoopbackServer.cpp support/MemoryIOHandler.cpp
  support/ScriptedLines.cpp support/ScriptedSmtpServer.cpp support/TempDir.cpp
  support/windows/LoopbackSockets.cpp)
target_include_directories(veltro_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(veltro_test_support PUBLIC veltro_app gtest ws2_32)

# Test files that stay Linux-only, each for what only POSIX has (the Windows homes have their
# own tests in tests/windows):
#   message/PosixMessageSizeTest.cpp       FIFOs, devices and /proc files as attachments
#   message/PosixAttachmentFileTest.cpp    POSIX paths, texts and file modes, TMPDIR, removing
#                                          a file that is open
#   net/IdStackTest.cpp                    the POSIX stack itself (errno, netdb)
#   net/PosixSignalsAndHandlesTest.cpp     signals during a wait, close-on-exec
#   net/WinsockStubErrorTest.cpp           POSIX's system texts
#   platform/SystemTextTest.cpp            POSIX's system texts
#   platform/SecretsTest.cpp               prctl, fork, terminal modes
#   platform/ShellCommandTest.cpp          /bin/sh and signals
#   platform/StreamsTest.cpp               file modes, FIFOs, folders, POSIX's texts
#   platform/PosixStringListTest.cpp       POSIX's path and text for a file that cannot open
#   platform/SystemInfoTest.cpp            the locale from LC_ALL, LC_CTYPE and LANG
#   platform/IdnaTest.cpp                  libidn2's IDNA2008 mapping (Windows' IdnToAscii
#                                          maps the IDNA2003 way: "ß" becomes "ss")
#   platform/PosixFilesTest.cpp            the POSIX home's answers from the environment
#   protocols/IdCharsetsTest.cpp           runs a Python script (fork, support/Process)
#   protocols/IdGlobalProtocolsTest.cpp    TZ of the C library, fork (support/Process)
# The loopback and scripted SMTP servers run on both (support/LoopbackSockets); the TLS
# server (OpenSSL) does not, and the tests that use it are in tests/openssl.
set(VELTRO_POSIX_ONLY_TESTS
  message/PosixAttachmentFileTest.cpp message/PosixMessageSizeTest.cpp
  net/IdStackTest.cpp net/PosixSignalsAndHandlesTest.cpp net/WinsockStubErrorTest.cpp
  platform/SystemTextTest.cpp platform/SecretsTest.cpp platform/ShellCommandTest.cpp
  platform/StreamsTest.cpp platform/PosixStringListTest.cpp platform/SystemInfoTest.cpp
  platform/IdnaTest.cpp platform/PosixFilesTest.cpp
  protocols/IdCharsetsTest.cpp protocols/IdGlobalProtocolsTest.cpp)

foreach(area platform protocols net coders message smtp windows)
  file(GLOB area_sources RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${area}/*Test.cpp)
  list(REMOVE_ITEM area_sources ${VELTRO_POSIX_ONLY_TESTS})
  if(area_sources)
    add_executable(veltro_${area}_tests ${area_sources})
    target_link_libraries(veltro_${area}_tests PRIVATE veltro_test_support gtest_main)
    # One program that carries everything it needs, as veltro.exe does.
    target_link_options(veltro_${area}_tests PRIVATE -static)
    target_compile_definitions(veltro_${area}_tests PRIVATE
      VELTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(veltro_${area}_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
  endif()
endforeach()

# veltro.exe against the real SMTP server, inside a private network namespace; with the Linux
# program of a Linux build (VELTRO_LINUX_PROGRAM) its default road is compared byte for byte.
set(VELTRO_LINUX_PROGRAM "" CACHE FILEPATH "The Linux veltro to compare veltro.exe with")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME veltro_windows_end_to_end
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows_e2e.py
    --veltro $<TARGET_FILE:veltro> --sink ${PROJECT_SOURCE_DIR}/tools/smtp-sink
    --wine-run ${PROJECT_SOURCE_DIR}/scripts/wine-run --linux-veltro=${VELTRO_LINUX_PROGRAM})
set_tests_properties(veltro_windows_end_to_end PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
