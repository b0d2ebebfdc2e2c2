# Fails when the program holds the C++ iostreams, std::filesystem or the locale machinery they
# bring with them (every facet for char and wchar_t, set up at start: about 0.5 MiB of memory in every run).
#   cmake -DNM=<nm> -DPROGRAM=<veltro> -P CheckNoIostreams.cmake
execute_process(COMMAND ${NM} -C ${PROGRAM}
  OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT symbols MATCHES "TIdSMTP")
  message(FATAL_ERROR "Cannot list the symbols of ${PROGRAM} with ${NM}: ${errors}")
endif()
string(REGEX MATCH "[^\n]*(std::locale|std::ios_base|money_get|std::filesystem)[^\n]*" found
  "${symbols}")
if(found)
  message(FATAL_ERROR
    "${PROGRAM} holds the C++ iostreams, std::filesystem or their locales, e.g.:\n${found}\n"
    "Write through the platform's Stream classes (src/platform/Streams.h) and ask POSIX about\n"
    "files instead.")
endif()
