// The Windows home of the process facilities.
#include "platform/Process.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

std::vector<std::string> ProgramArguments(int, char**) {
    // The arguments come from the process's own command line, not from the parameters; the
    // program's name, its first item, is dropped.
    std::vector<std::string> arguments = SplitCommandLine(GetCommandLineA());
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

void PrepareStandardStreams() {
    // In text mode the C runtime would write each LF as CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::string ModuleFileName(const char* argv0) {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string file = length > 0 ? std::string(path, length) : std::string(argv0);
    // Without a delimiter, npos + 1 wraps to 0 and the whole name is kept.
    return file.substr(file.find_last_of("\\/:") + 1);
}

uint32_t ModuleOffset(const void* code) {
    const auto address = reinterpret_cast<uintptr_t>(code);
    const auto image = reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
    // Relative to the load address, an offset stays comparable between runs that load the image
    // elsewhere.
    return static_cast<uint32_t>(address - image);
}

std::string AnsiToConsole(const std::string& text) {
    std::string converted = text;
    CharToOemBuffA(text.c_str(), converted.data(), static_cast<DWORD>(converted.size()));
    return converted;
}
