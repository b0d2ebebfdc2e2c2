// The POSIX home of the process facilities.
#include "platform/Process.h"

#include <csignal>
#include <dlfcn.h>
#include <unistd.h>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareStandardStreams() {
    // A reader that went away (veltro ... | head) must not end the run by a signal: the
    // failed write is simply lost and the run ends as it would have.
    std::signal(SIGPIPE, SIG_IGN);
}

std::string ModuleFileName(const char* argv0) {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    path = length > 0 ? path.substr(0, static_cast<std::size_t>(length)) : std::string(argv0);
    return path.substr(path.find_last_of('/') + 1);
}

uint32_t ModuleOffset(const void* code) {
    Dl_info info{};
    auto address = reinterpret_cast<uintptr_t>(code);
    if (::dladdr(code, &info) != 0 && info.dli_fbase != nullptr) {
        address -= reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
    return static_cast<uint32_t>(address);
}

std::string AnsiToConsole(const std::string& text) {
    return text;
}
