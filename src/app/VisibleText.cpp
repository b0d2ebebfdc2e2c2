#include "app/VisibleText.h"

#include "protocols/IdCharsets.h"
#include "protocols/IdGlobalProtocols.h"

namespace {

bool IsC0OrDel(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

bool IsContinuation(std::string_view text, std::size_t i, unsigned char low = 0x80,
                    unsigned char high = 0xBF) {
    if (i >= text.size()) {
        return false;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    return c >= low && c <= high;
}

// The length of the valid UTF-8 sequence of more than one byte at i (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xC2 && c <= 0xDF) {
        return IsContinuation(text, i + 1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return IsContinuation(text, i + 1, low, high) && IsContinuation(text, i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return IsContinuation(text, i + 1, low, high) && IsContinuation(text, i + 2) &&
                       IsContinuation(text, i + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        out += "\\x";
        out += Digits[c >> 4];
        out += Digits[c & 0xF];
    }
}

} // namespace

bool LocaleShowsUtf8() {
    return CharsetNameOf(SystemDefaultCharset()) == "UTF-8";
}

std::string VisibleText(std::string_view text, bool utf8) {
    std::string visible;
    visible.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            visible += "\r\n";
            i += 2;
        } else if (IsC0OrDel(c) || (!utf8 && c >= 0x80 && c <= 0x9F)) {
            AppendEscaped(visible, text.substr(i, 1));
            ++i;
        } else if (!utf8 || c < 0x80) {
            visible += static_cast<char>(c);
            ++i;
        } else {
            const std::size_t length = Utf8SequenceLength(text, i);
            const std::size_t taken = length == 0 ? 1 : length;
            const bool c1 =
                length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            if (length == 0 || c1) {
                AppendEscaped(visible, text.substr(i, taken));
            } else {
                visible.append(text.substr(i, taken));
            }
            i += taken;
        }
    }
    return visible;
}
