/*
 * Cuts a command line into arguments in one left-to-right pass, each round skipping separators and
 * then gathering one argument.
 */
#include "platform/Process.h"

namespace {

bool IsSeparator(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t end =
        line.find('\0') == std::string_view::npos ? line.size() : line.find('\0');
    for (;;) {
        for (;;) {
            while (i < end && IsSeparator(line[i])) {
                ++i;
            }
            if (i + 1 < end && line[i] == '"' && line[i + 1] == '"') {
                i += 2;
                continue;
            }
            break;
        }
        std::string argument;
        while (i < end && !IsSeparator(line[i])) {
            if (line[i] != '"') {
                argument += line[i++];
                continue;
            }
            const std::size_t closing = line.find('"', i + 1);
            // A quote left open, or closed only beyond the byte 0, takes everything up to end.
            const std::size_t stop =
                closing == std::string_view::npos || closing > end ? end : closing;
            argument.append(line.substr(i + 1, stop - i - 1));
            i = stop < end ? stop + 1 : end;
        }
        // Only reaching the end leaves the argument empty, because the loop above has already
        // skipped empty quote pairs: "" a"b c"d gives the single argument ab cd.
        if (argument.empty()) {
            return arguments;
        }
        arguments.push_back(std::move(argument));
    }
}
