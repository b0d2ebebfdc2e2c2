/*
 * Walks the text once from left to right; each step takes a CR LF pair, a single byte or a whole
 * UTF-8 sequence, and either copies it or hands it to the escaper.
 */
#include "app/VisibleText.h"

#include "protocols/IdCharsets.h"
#include "protocols/IdGlobal.h"
#include "protocols/IdGlobalProtocols.h"

namespace {

bool IsC0OrDel(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    for (const char byte : bytes) {
        // Without the cast, a byte from 0x80 up could be negative where char is signed and index
        // outside Digits. 0x1B becomes "\x1B".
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
        // Tested before the control check, which would escape both bytes; a lone CR or LF still
        // falls through to it.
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
            // Length 0 marks an invalid sequence: taking one byte keeps the loop moving and
            // retries at the next.
            const std::size_t taken = length == 0 ? 1 : length;
            // C2 9B (U+009B) is escaped as "\xC2\x9B", while C2 A0 is copied.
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
