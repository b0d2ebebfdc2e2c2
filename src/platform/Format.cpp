/*
 * Builds the text in one pass over the pattern, taking arguments in order. They are already text,
 * so "%s" and "%d" act alike, and surplus arguments are ignored.
 */
#include "platform/Format.h"

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args) {
    std::string result;
    result.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            result += c;
            continue;
        }
        char kind = pattern[i + 1];
        if (kind == '%') {
            result += '%';
            // Skips the second "%", so "%%d" gives "%d" and uses no argument.
            ++i;
        } else if (kind == 's' || kind == 'd') {
            if (next != args.end()) {
                result += next->Text();
                ++next;
            }
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}
