#include "message/IdCoderHeader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "coders/IdCoderMIME.h"
#include "message/IdEMailAddress.h"
#include "protocols/IdGlobal.h"

namespace {

constexpr int kMaxEncodedWord = 75; // RFC 2047 section 2
/// The longest word that can stay plain: on a continuation line of its own, after the
/// leading blank, it fills a line of 998 octets (RFC 5322 section 2.1.1). Longer words are
/// written as encoded words, which fold.
constexpr std::size_t kLongestPlainWord = 997;

TIdCharSet Controls() {
    TIdCharSet set;
    for (int c = 0; c < 32; ++c) {
        set.set(static_cast<std::size_t>(c));
    }
    set.set(127);
    return set;
}

TIdCharSet ControlAndEightBit() {
    TIdCharSet set = Controls();
    for (int c = 128; c < 256; ++c) {
        set.set(static_cast<std::size_t>(c));
    }
    return set;
}

/// The characters that make a word of the text need encoding: with letter 'U' and text that
/// is valid UTF-8 only the control characters, else the control and 8-bit ones.
TIdCharSet NeedEncoding(std::string_view text, char letter) {
    return letter == kUtf8HeaderLetter && IsValidUtf8(text) ? Controls() : ControlAndEightBit();
}

bool In(const TIdCharSet& set, char c) {
    return set.test(static_cast<unsigned char>(c));
}

bool IsHeaderWhitespace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

/// Whether the charset is UTF-8, whose characters are several bytes long.
bool IsUtf8(const std::string& charset) {
    return TextEqualsNoCase(charset, "UTF-8") || TextEqualsNoCase(charset, "UTF8");
}

/// The length of the character that starts at index: one byte, or for UTF-8 the lead byte
/// with the continuation bytes (10xxxxxx) that follow it, at most four bytes in all, so that
/// a run of stray continuation bytes cannot make one word longer than 75 characters.
std::size_t CharacterLength(std::string_view text, std::size_t index, bool utf8) {
    constexpr std::size_t kLongestUtf8Character = 4;
    std::size_t end = index + 1;
    while (utf8 && end < text.size() && end - index < kLongestUtf8Character &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return end - index;
}

/// Writes one run of characters as encoded words, starting a new word on a continuation
/// line whenever the next character would make the current one longer than 75 characters.
/// A character of several bytes (UTF-8) is never split between two words (RFC 2047
/// section 5), so that each word decodes on its own.
class EncodedRunWriter {
public:
    /// lead: characters already on the line of the first word, which it leaves room for.
    EncodedRunWriter(std::string& out, char letter, const std::string& charset,
                     const TIdCharSet& escape, int lead = 0)
        : FOut(out), FBegin("=?" + charset + "?" + letter + "?"), FEscape(escape),
          FUtf8(IsUtf8(charset)), FLead(lead) {}

    void Write(std::string_view run, char letter) {
        Open();
        if (letter == 'Q' || letter == 'q') {
            WriteQ(run);
        } else {
            WriteB(run);
        }
        FOut += "?=";
    }

private:
    void Open() {
        FOut += FBegin;
        FCounter = static_cast<int>(FBegin.size()) + 2 + FLead;
        FLead = 0;
    }

    void Append(const std::string& token) {
        if (FCounter + static_cast<int>(token.size()) > kMaxEncodedWord) {
            FOut += "?=\r\n ";
            Open();
        }
        FOut += token;
        FCounter += static_cast<int>(token.size());
    }

    void WriteQ(std::string_view run) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < run.size();) {
            const std::size_t length = CharacterLength(run, i, FUtf8);
            std::string token;
            for (char c : run.substr(i, length)) {
                if (c == ' ') {
                    token += '_';
                } else if (In(FEscape, c)) {
                    auto b = static_cast<unsigned char>(c);
                    token += {'=', kHex[b >> 4], kHex[b & 15]};
                } else {
                    token += c;
                }
            }
            Append(token);
            i += length;
        }
    }

    /// Base64 of whole characters, as many as fit: three bytes give four characters.
    void WriteB(std::string_view run) {
        const auto room = static_cast<std::size_t>(kMaxEncodedWord - FCounter);
        const std::size_t maxBytes = std::max<std::size_t>(room / 4 * 3, 3);
        for (std::size_t i = 0; i < run.size();) {
            std::size_t end = i;
            while (end < run.size()) {
                const std::size_t length = CharacterLength(run, end, FUtf8);
                if (end > i && end + length - i > maxBytes) {
                    break;
                }
                end += length;
            }
            Append(Base64(run.substr(i, end - i)));
            i = end;
        }
    }

    static std::string Base64(std::string_view bytes) {
        static const TIdEncoderMIME encoder;
        return encoder.EncodeGroups(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    std::string& FOut;
    std::string FBegin;
    const TIdCharSet& FEscape;
    bool FUtf8;
    int FLead;
    int FCounter = 0;
};

/// Whether the word holds text a decoder would take for an encoded word ("=?" charset "?"
/// B or Q "?" text "?="); such text must itself be encoded to reach the reader as typed.
bool LooksLikeEncodedWord(std::string_view word) {
    for (std::size_t start = word.find("=?"); start != std::string_view::npos;
         start = word.find("=?", start + 1)) {
        const std::size_t q1 = word.find('?', start + 2);
        if (q1 != std::string_view::npos && q1 + 2 < word.size() && word[q1 + 2] == '?' &&
            std::string_view("BbQq").find(word[q1 + 1]) != std::string_view::npos &&
            word.find("?=", q1 + 3) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Half-width katakana 0xA1 to 0xDF as full-width JIS X 0208 characters (JIS X 0201 mapping).
constexpr uint16_t kHalfWidthKana[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529,
    0x2563, 0x2565, 0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B,
    0x252D, 0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541,
    0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D, 0x254E, 0x254F, 0x2552, 0x2555,
    0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C};
constexpr uint8_t kVoicedMark = 0xDE;
constexpr uint8_t kSemiVoicedMark = 0xDF;

/// The voiced or semi-voiced full-width kana for a half-width kana and a following mark.
std::optional<uint16_t> MarkedKana(uint8_t kana, uint8_t mark) {
    const uint16_t base = kHalfWidthKana[kana - 0xA1];
    const bool haRow = kana >= 0xCA && kana <= 0xCE;
    if (mark == kVoicedMark) {
        if (kana == 0xB3) {
            return 0x2574; // u with voiced mark: vu
        }
        if ((kana >= 0xB6 && kana <= 0xC4) || haRow) {
            return base + 1;
        }
    } else if (mark == kSemiVoicedMark && haRow) {
        return base + 2;
    }
    return std::nullopt;
}

bool IsShiftJisTrail(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

/// The JIS X 0208 code of a Shift_JIS pair (JIS X 0208 appendix 1 arithmetic).
uint16_t ShiftJisToJis(uint8_t lead, uint8_t trail) {
    int row = ((lead >= 0xE0 ? lead - 0x40 : lead) - 0x81) * 2 + 0x21;
    int cell = 0;
    if (trail >= 0x9F) {
        ++row;
        cell = trail - 0x7E;
    } else {
        cell = trail - (trail >= 0x80 ? 0x20 : 0x1F);
    }
    return static_cast<uint16_t>(row << 8 | cell);
}

/// Collects ASCII and JIS X 0208 output, switching modes with escape sequences.
class Iso2022JpWriter {
public:
    void Ascii(char c) {
        if (FDoubleByte) {
            FOut += "\x1b(B";
            FDoubleByte = false;
        }
        FOut += c;
    }
    void DoubleByte(uint16_t code) {
        if (!FDoubleByte) {
            FOut += "\x1b$B";
            FDoubleByte = true;
        }
        FOut += static_cast<char>(code >> 8);
        FOut += static_cast<char>(code & 0xFF);
    }
    std::string Finish() {
        if (FDoubleByte) {
            FOut += "\x1b(B";
        }
        return std::move(FOut);
    }

private:
    std::string FOut;
    bool FDoubleByte = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(c & ~0x20);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

/// The byte written by the two hexadecimal digits at index, or -1.
int HexPair(std::string_view text, std::size_t index) {
    if (index + 2 > text.size()) {
        return -1;
    }
    int high = HexDigit(text[index]);
    int low = HexDigit(text[index + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

/// Decodes the text of one encoded word, or nothing when it is not valid.
std::optional<std::string> DecodeWordText(char letter, std::string_view text) {
    std::string out;
    if (letter == 'Q' || letter == 'q') {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '_') {
                out += ' ';
            } else if (int value = HexPair(text, i + 1); text[i] == '=' && value >= 0) {
                out += static_cast<char>(value);
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }
    if (letter != 'B' && letter != 'b') {
        return std::nullopt;
    }
    return TIdDecoder::DecodeTextWith<TIdDecoderMIME>(text);
}

struct EncodedWord {
    std::size_t start;
    std::size_t end; // one past "?="
    std::string charset;
    std::string decoded;
};

/// The next well-formed encoded word at or after from.
std::optional<EncodedWord> FindEncodedWord(const std::string& text, std::size_t from) {
    for (std::size_t start = text.find("=?", from); start != std::string::npos;
         start = text.find("=?", start + 1)) {
        std::size_t q1 = text.find('?', start + 2);
        if (q1 == std::string::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') {
            continue;
        }
        std::size_t close = text.find("?=", q1 + 3);
        if (close == std::string::npos) {
            return std::nullopt;
        }
        auto decoded =
            DecodeWordText(text[q1 + 1], std::string_view(text).substr(q1 + 3, close - q1 - 3));
        if (decoded) {
            return EncodedWord{start, close + 2, text.substr(start + 2, q1 - start - 2), *decoded};
        }
    }
    return std::nullopt;
}

bool IsDecodedCharset(const std::string& charset) {
    std::string upper = UpperCaseAscii(charset);
    return upper.starts_with("ISO") || upper.starts_with("WINDOWS") || upper.starts_with("KOI8");
}

bool IsWhiteSpaceOnly(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

std::string EncodeHeader(const std::string& text, std::string_view specials, char letter,
                         const std::string& charset, TTransfer transfer) {
    const std::string s = transfer == TTransfer::iso2022jp ? EncodeIso2022Jp(text) : text;
    if (letter == '8') {
        return s;
    }
    const TIdCharSet base = NeedEncoding(s, letter) | CharSetOf(specials);
    if (letter == kUtf8HeaderLetter) {
        letter = 'B';
    }
    const TIdCharSet trigger = DecodeHeader(text) != text ? base | CharSetOf("=") : base;
    const TIdCharSet escape = base | CharSetOf("=?_");
    std::string out;
    EncodedRunWriter writer(out, letter, charset, escape);
    std::size_t runStart = std::string::npos;
    std::size_t i = 0;
    while (i < s.size() || runStart != std::string::npos) {
        const std::size_t blankStart = i;
        while (i < s.size() && IsHeaderWhitespace(s[i])) {
            ++i;
        }
        const std::size_t wordStart = i;
        bool needsEncoding = false;
        while (i < s.size() && !IsHeaderWhitespace(s[i])) {
            needsEncoding = needsEncoding || In(trigger, s[i]);
            ++i;
        }
        const std::string_view word = std::string_view(s).substr(wordStart, i - wordStart);
        needsEncoding =
            needsEncoding || word.size() > kLongestPlainWord || LooksLikeEncodedWord(word);
        if (needsEncoding) {
            if (runStart == std::string::npos) {
                out += s.substr(blankStart, wordStart - blankStart);
                runStart = wordStart;
            }
            continue;
        }
        if (runStart != std::string::npos) {
            writer.Write(std::string_view(s).substr(runStart, blankStart - runStart), letter);
            runStart = std::string::npos;
        }
        out += s.substr(blankStart, i - blankStart);
    }
    return out;
}

std::string EncodeAddressItem(TIdEMailAddressItem& item, char letter, TTransfer transfer,
                              bool useAddressAsName, const std::string& charset) {
    if (useAddressAsName && item.Name().empty()) {
        item.SetName(item.Address());
    }
    const std::string& name = item.Name();
    if (name.empty()) {
        return item.Address();
    }
    const TIdCharSet trigger = NeedEncoding(name, letter);
    bool needsEncoding = false;
    for (char c : name) {
        needsEncoding = needsEncoding || In(trigger, c);
    }
    std::string nameText;
    if (!needsEncoding) {
        nameText = QuotedString(name);
    }
    // A quoted string is never folded: one too long for a line is written as words instead.
    if (needsEncoding || nameText.size() > kLongestPlainWord) {
        nameText = EncodeHeader(name, kAddressSpecials, letter, charset, transfer);
    }
    return nameText + " <" + item.Address() + ">";
}

std::string EncodeAddressList(TIdEMailAddressList& list, char letter, TTransfer transfer,
                              bool useAddressAsName, const std::string& charset) {
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += EncodeAddressItem(*list.Items(i), letter, transfer, useAddressAsName, charset);
    }
    return text;
}

namespace {

/// Eight spaces: the indent of a header parameter on its own line.
constexpr std::string_view kParameterIndent = "        ";
/// The longest header line worth writing where the header can be folded (RFC 5322 2.1.1).
constexpr std::size_t kFoldLength = 78;
/// RFC 2231 attribute-chars besides letters and digits: written as they are.
constexpr std::string_view kAttributeSymbols = "!#$&+-.^_`|~";

/// Whether the parameter must be encoded: it holds control or 8-bit bytes, or its line
/// (indent, attribute, quoted value) would pass 998 octets.
bool NeedsParameterEncoding(const std::string& value, std::string_view attribute, char letter) {
    if (letter == '8') {
        return false;
    }
    const TIdCharSet controlAndEightBit = ControlAndEightBit();
    const bool plain =
        std::none_of(value.begin(), value.end(), [&](char c) { return In(controlAndEightBit, c); });
    const std::size_t lineLength =
        kParameterIndent.size() + attribute.size() + 1 + QuotedString(value).size();
    return !plain || lineLength > kLongestPlainWord + 1;
}

/// The text as one run of encoded words (RFC 2047), a double quote and backslash escaped too.
std::string EncodedWords(const std::string& text, char letter, const std::string& charset) {
    std::string out;
    const TIdCharSet escape = ControlAndEightBit() | CharSetOf("\"\\=?_");
    const auto lead =
        static_cast<int>(kParameterIndent.size() + std::string_view("name=\"").size());
    EncodedRunWriter(out, letter, charset, escape, lead).Write(text, letter);
    return out;
}

/// The RFC 2231 ext-value octets: attribute-chars as they are, all others as %XX.
std::vector<std::string> PercentEncoded(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> tokens;
    for (char c : bytes) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit || kAttributeSymbols.find(c) != std::string_view::npos) {
            tokens.emplace_back(1, c);
        } else {
            const auto b = static_cast<unsigned char>(c);
            tokens.push_back({'%', kHex[b >> 4], kHex[b & 15]});
        }
    }
    return tokens;
}

} // namespace

std::string EncodeNameParameter(const std::string& name, char letter, const std::string& charset,
                                TTransfer transfer) {
    if (!NeedsParameterEncoding(name, "name", letter)) {
        return "name=" + QuotedString(name);
    }
    const std::string bytes = transfer == TTransfer::iso2022jp ? EncodeIso2022Jp(name) : name;
    return "name=\"" + EncodedWords(bytes, letter, charset) + "\"";
}

std::string EncodeFileNameParameter(const std::string& name, char letter,
                                    const std::string& charset, TTransfer transfer) {
    if (!NeedsParameterEncoding(name, "filename", letter)) {
        return "filename=" + QuotedString(name);
    }
    const std::string bytes = transfer == TTransfer::iso2022jp ? EncodeIso2022Jp(name) : name;
    const std::vector<std::string> tokens = PercentEncoded(bytes);
    const std::string start = charset + "''";
    std::string whole = start;
    for (const std::string& token : tokens) {
        whole += token;
    }
    if (kParameterIndent.size() + std::string_view("filename*=").size() + whole.size() <=
        kFoldLength) {
        return "filename*=" + whole;
    }
    // Numbered pieces, each line within the fold length with its ";", never splitting a %XX.
    std::vector<std::string> pieces;
    std::string piece = start;
    for (const std::string& token : tokens) {
        const std::string attribute = "filename*" + std::to_string(pieces.size()) + "*=";
        if (piece.size() > 0 &&
            kParameterIndent.size() + attribute.size() + piece.size() + token.size() + 1 >
                kFoldLength) {
            pieces.push_back(piece);
            piece.clear();
        }
        piece += token;
    }
    pieces.push_back(piece);
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            out += ";\r\n" + std::string(kParameterIndent);
        }
        out += "filename*" + std::to_string(i) + "*=" + pieces[i];
    }
    return out;
}

std::string EncodeIso2022Jp(std::string_view text) {
    Iso2022JpWriter out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        const bool hasNext = i + 1 < text.size();
        const auto next = hasNext ? static_cast<uint8_t>(text[i + 1]) : uint8_t{0};
        if (b < 0x80) {
            out.Ascii(static_cast<char>(b));
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
            if (hasNext && IsShiftJisTrail(next)) {
                out.DoubleByte(ShiftJisToJis(b, next));
            }
            ++i; // the pair is consumed whole, valid or not
        } else if (b >= 0xA1 && b <= 0xDF) {
            std::optional<uint16_t> marked = hasNext ? MarkedKana(b, next) : std::nullopt;
            out.DoubleByte(marked ? *marked : kHalfWidthKana[b - 0xA1]);
            i += marked ? 1 : 0;
        } else if (b >= 0xF0 && b <= 0xFC) {
            ++i; // user-defined area: dropped with its trail byte
        }
        // 0x80, 0xA0 and 0xFD to 0xFF are dropped.
    }
    return out.Finish();
}

std::string DecodeHeader(const std::string& text) {
    bool decode = text.find('\0') != std::string::npos;
    for (auto word = FindEncodedWord(text, 0); word && !decode;
         word = FindEncodedWord(text, word->end)) {
        decode = IsDecodedCharset(word->charset);
    }
    if (!decode) {
        return text;
    }
    std::string out;
    std::size_t pos = 0;
    bool afterWord = false;
    for (auto word = FindEncodedWord(text, 0); word; word = FindEncodedWord(text, pos)) {
        std::string_view between = std::string_view(text).substr(pos, word->start - pos);
        // Blanks between two encoded words are not part of the text (RFC 2047 section 6.2).
        if (!(afterWord && IsWhiteSpaceOnly(between))) {
            out += between;
        }
        out += word->decoded;
        pos = word->end;
        afterWord = true;
    }
    out += text.substr(pos);
    std::erase(out, '\0');
    return out;
}
