// Header text encoding on any text, letter, charset and transfer: a reader that decodes the
// encoded words (RFC 2047, the small decoder below, independent of the library's) gets the
// text back, and no encoded word is longer than 75 characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "message/IdCoderHeader.h"

using namespace veltro::fuzz;

namespace {

// Uses the first fuzzer byte to pick the encoding parameters and the rest as the text for
// EncodeHeader, then reads the result back and compares bytes. NextWord finds each candidate word
// and passes its payload to DecodeB or DecodeQ; ReaderView joins the decoded words with the text
// between them and records the longest. A payload that does not decode leaves its candidate as
// plain text, so a malformed word shows up as a mismatch. Charset names are skipped over and never
// applied.
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Leaving out the question mark makes both scans in NextWord stop at a field delimiter; a blank, a
// control or a byte from 0x7F up stops them too, and the candidate is then rejected.
bool IsTokenChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F && c != '?';
}

std::optional<std::string> DecodeB(std::string_view payload) {
    // Fill characters only at the end, at most two.
    const size_t padding = payload.size() - std::min(payload.size(), payload.find('='));
    // Without a fill character min turns npos into the payload size, so padding is 0. An empty
    // payload passes and decodes to an empty string.
    if (payload.size() % 4 != 0 || padding > 2 ||
        payload.find_first_not_of('=', payload.size() - padding) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < payload.size(); i += 4) {
        uint32_t group = 0;
        size_t fill = 0;
        for (size_t k = 0; k < 4; ++k) {
            const size_t value = payload[i + k] == '=' ? 0 : kBase64.find(payload[i + k]);
            if (value == std::string_view::npos) {
                return std::nullopt;
            }
            fill += payload[i + k] == '=' ? 1 : 0;
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        const char bytes[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                               static_cast<char>(group)};
        // Each fill character means one byte less: TWE= gives the values 19, 22, 4 and 0 with one
        // fill, so two of the three bytes are kept: "Ma".
        out.append(bytes, 3 - fill);
    }
    return out;
}

std::optional<std::string> DecodeQ(std::string_view payload) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '_') {
            out += ' ';
        } else if (payload[i] != '=') {
            out += payload[i];
        } else if (i + 2 < payload.size() && kHex.find(payload[i + 1]) != kHex.npos &&
                   kHex.find(payload[i + 2]) != kHex.npos) {
            // =E9 becomes 14 * 16 + 9 = 233. The digits are capitals only, so =e9 is refused.
            out += static_cast<char>(kHex.find(payload[i + 1]) * 16 + kHex.find(payload[i + 2]));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

struct Word {
    size_t Start;
    size_t End;
    std::string Decoded;
};

/// The first well-formed encoded word at or after from.
std::optional<Word> NextWord(const std::string& text, size_t from) {
    // A rejected candidate moves the search on by one character only, because a well-formed word
    // can start inside it.
    for (size_t start = text.find("=?", from); start != std::string::npos;
         start = text.find("=?", start + 1)) {
        size_t p = start + 2;
        while (p < text.size() && IsTokenChar(text[p])) {
            ++p;
        }
        if (p == start + 2 || p + 2 >= text.size() || text[p] != '?' || text[p + 2] != '?') {
            continue;
        }
        const char letter = text[p + 1];
        size_t end = p + 3;
        while (end < text.size() && IsTokenChar(text[end])) {
            ++end;
        }
        if (end + 1 >= text.size() || text[end] != '?' || text[end + 1] != '=') {
            continue;
        }
        const std::string_view payload = std::string_view(text).substr(p + 3, end - p - 3);
        std::optional<std::string> decoded = letter == 'B' || letter == 'b'   ? DecodeB(payload)
                                             : letter == 'Q' || letter == 'q' ? DecodeQ(payload)
                                                                              : std::nullopt;
        if (decoded) {
            // In =?UTF-8?Q?a_b?= p is 7, the payload takes positions 10 to 12, end is 13 and End
            // is 15, just past the closing mark, so End - Start is the full length.
            return Word{start, end + 2, *decoded};
        }
    }
    return std::nullopt;
}

/// What a mail reader shows: encoded words decoded, blanks between two of them dropped.
std::string ReaderView(const std::string& text, size_t& longestWord) {
    std::string out;
    size_t pos = 0;
    bool afterWord = false;
    longestWord = 0;
    for (auto word = NextWord(text, 0); word; word = NextWord(text, pos)) {
        const std::string_view between = std::string_view(text).substr(pos, word->Start - pos);
        // Blanks before the first word or after the last are text and stay; a blank that belongs
        // between two words survives only if it is encoded inside one of them.
        if (!afterWord || between.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            out += between;
        }
        out += word->Decoded;
        longestWord = std::max(longestWord, word->End - word->Start);
        pos = word->End;
        afterWord = true;
    }
    return out + text.substr(pos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr char kLetters[] = {'B', 'Q', '8'};
    static const std::string kCharsets[] = {"ISO-8859-1", "UTF-8", "windows-1252", "KOI8-R"};
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    // The remainder and quotient choose letter and charset, the top two bits the rest: 71 (0x47)
    // gives '8', KOI8-R, address specials and bit8. Every combination can occur.
    const char letter = kLetters[choice % 3];
    const std::string& charset = kCharsets[(choice / 3) % 4];
    const bool addressSpecials = choice & 0x40;
    const TTransfer transfer = choice & 0x80 ? TTransfer::iso2022jp : TTransfer::bit8;
    const std::string text = input.Rest();

    const std::string encoded =
        EncodeHeader(text, addressSpecials ? kAddressSpecials : "", letter, charset, transfer);
    const std::string source = transfer == TTransfer::iso2022jp ? EncodeIso2022Jp(text) : text;
    // Compared directly, since ReaderView would decode any input that itself looks like an encoded
    // word.
    if (letter == '8') {
        Check(encoded == source, "letter 8 leaves the text as it is", text);
        return 0;
    }
    size_t longestWord = 0;
    // ReaderView must run before the length check because it fills longestWord, which stays 0 when
    // no word is found.
    Check(ReaderView(encoded, longestWord) == source, "a reader decodes the text back", text);
    Check(longestWord <= 75, "encoded words hold at most 75 characters", text);
    return 0;
}
