/*
 * Stateless helpers for 8-bit text, byte arrays and millisecond ticks, on which the protocol code
 * builds. Letter case is handled by two ASCII-only mappers, so results do not depend on the C
 * locale, and a mapped text keeps its length and positions. One integer parser serves both the
 * numeric test and the conversion with a fallback, so the two agree on what a number is. Likewise,
 * the UTF-8 check walks a text by asking for the length of one sequence at a time. Bytes are cast
 * to unsigned before they are compared by code or used as an index, because char may be signed.
 */
#include "protocols/IdGlobal.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "net/IdException.h"
#include "net/IdResourceStrings.h"

namespace {

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Gives 0 to 15 for a hexadecimal digit of either case, else -1. The caller still compares the
// result with its base, since "a" is a digit here even in a decimal number.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = LowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Reads the whole text as a signed 64-bit integer; false when it is not one.
bool ParseInteger(std::string_view text, int64_t& value) {
    // Grammar: blanks, one optional sign, an optional hexadecimal prefix, then digits to the very
    // end. "-$10" gives -16, while "$-10" and "10 " (trailing blank) fail. On failure value is
    // left untouched.
    std::size_t p = 0;
    while (p < text.size() && text[p] == ' ') {
        ++p;
    }
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    int base = 10;
    if (p < text.size() && (text[p] == '$' || LowerAscii(text[p]) == 'x')) {
        base = 16;
        ++p;
    } else if (p + 1 < text.size() && text[p] == '0' && LowerAscii(text[p + 1]) == 'x') {
        base = 16;
        p += 2;
    }
    // Nothing is left after the blanks, sign or prefix: "", "-" and "0x" are not numbers. A lone
    // "0" does not get here, as the prefix test needs a second character.
    if (p >= text.size()) {
        return false;
    }
    // Accumulate as a negative number so that the most negative value still fits.
    const int64_t limit = negative ? INT64_MIN : -INT64_MAX;
    int64_t accumulated = 0;
    for (; p < text.size(); ++p) {
        int digit = DigitValue(text[p]);
        if (digit < 0 || digit >= base) {
            return false;
        }
        // Tests for overflow before multiplying, since signed overflow is undefined. Division
        // truncates toward zero, which gives the exact bound: with limit -9223372036854775807 and
        // accumulated -922337203685477580, digit 7 has bound -922337203685477580 and passes, digit
        // 8 has bound -922337203685477579 and fails.
        if (accumulated < (limit + digit) / base) {
            return false;
        }
        accumulated = accumulated * base - digit;
    }
    value = negative ? accumulated : -accumulated;
    return true;
}

} // namespace

TIdCharSet CharSetOf(std::string_view chars) {
    TIdCharSet set;
    for (char c : chars) {
        // Without the cast a byte such as 0xE9 could turn into a huge index, and bitset::set would
        // throw.
        set.set(static_cast<unsigned char>(c));
    }
    return set;
}

TIdBytes TextToBytes(std::string_view text) {
    return TIdBytes(text.begin(), text.end());
}

std::string BytesToText(const TIdBytes& bytes, int32_t start, int32_t count) {
    auto length = static_cast<int64_t>(bytes.size());
    // The first half of the condition lets through just one case that the range test would refuse:
    // an empty array read from start 0.
    if ((length > 0 || start != 0) && (start < 0 || start >= length)) {
        throw EIdException(RSIndexOutOfBounds);
    }
    // Computed in 64 bits and cut to what is left, so the default count of INT32_MAX means "to the
    // end". A zero or negative count gives an empty text.
    int64_t n = std::min<int64_t>(count, length - start);
    if (n <= 0) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()) + start,
                       static_cast<std::size_t>(n));
}

void CopyBytes(const TIdBytes& source, int32_t sourceIndex, TIdBytes& target, int32_t targetIndex,
               int32_t count) {
    if (count > 0) {
        // memmove rather than memcpy, so the ranges may overlap when source and target are the
        // same array.
        std::memmove(target.data() + targetIndex, source.data() + sourceIndex,
                     static_cast<std::size_t>(count));
    }
}

void ConcatBytes(TIdBytes& target, const TIdBytes& source) {
    target.insert(target.end(), source.begin(), source.end());
}

TIdBytes ValueToBytes(uint8_t value) {
    // The braces make one element holding the value; parentheses would make that many zero bytes.
    return {value};
}

TIdBytes ValueToBytes(uint16_t value) {
    // Shifts make the order independent of the machine: 0x1234 becomes 34 12.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

TIdBytes ValueToBytes(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

std::string CutAtDelimiter(std::string& text, std::string_view delimiter, bool remove,
                           bool caseSensitive) {
    // An empty delimiter occurs nowhere, so the whole text is cut off.
    std::size_t p = delimiter.empty() ? std::string::npos
                    : caseSensitive   ? text.find(delimiter)
                                      : UpperCaseAscii(text).find(UpperCaseAscii(delimiter));
    // The position may come from the upper-cased copies, yet it fits the original because case
    // mapping keeps each byte in place.
    if (p == std::string::npos) {
        std::string result = text;
        if (remove) {
            text.clear();
        }
        return result;
    }
    // The head is copied before the text is shortened. "a: b" cut at ": " returns "a" and leaves
    // "b"; without remove the text stays whole.
    std::string result = text.substr(0, p);
    if (remove) {
        text.erase(0, p + delimiter.size());
    }
    return result;
}

bool TextEqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because this form of std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool IsBlankOrControl(char c) {
    // The cast keeps bytes from 128 up, such as parts of UTF-8 letters, from counting as negative
    // and being trimmed away.
    return static_cast<unsigned char>(c) <= ' ';
}

namespace {

// An index past the end counts as no continuation, which is how a sequence cut short by the end of
// the text is refused. The bounds can be narrowed for a second byte.
bool IsContinuation(std::string_view text, std::size_t i, unsigned char low = 0x80,
                    unsigned char high = 0xBF) {
    if (i >= text.size()) {
        return false;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    return c >= low && c <= high;
}

} // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    // The index must lie inside the text. An ASCII byte gives 0 here, just like an invalid one, so
    // callers must deal with ASCII first, as IsValidUtf8 does.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xC2 && c <= 0xDF) {
        return IsContinuation(text, i + 1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // be a surrogate. E2 82 AC passes and gives 3.
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return IsContinuation(text, i + 1, low, high) && IsContinuation(text, i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would exceed
        // U+10FFFF.
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return IsContinuation(text, i + 1, low, high) && IsContinuation(text, i + 2) &&
                       IsContinuation(text, i + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // substr stops at the end of a short text, so the sizes then differ and the answer is false.
    // An empty prefix matches any text.
    return TextEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string QuotedString(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

bool CharAtIsInSet(std::string_view text, int32_t position, const TIdCharSet& set) {
    // Must come before the cast to an unsigned type below, which would turn a negative position
    // into a huge one and report it as past the end.
    if (position < 1) {
        throw EIdException(RSInvalidCharPosInSet);
    }
    if (static_cast<std::size_t>(position) > text.size()) {
        return false;
    }
    return set.test(static_cast<unsigned char>(text[static_cast<std::size_t>(position) - 1]));
}

bool CharAtIsLineBreak(std::string_view text, int32_t position) {
    if (position < 1) {
        throw EIdException(RSInvalidCharPosInEOF);
    }
    if (static_cast<std::size_t>(position) > text.size()) {
        return false;
    }
    char c = text[static_cast<std::size_t>(position) - 1];
    return c == '\r' || c == '\n';
}

bool IsNumericText(std::string_view text) {
    int64_t value = 0;
    return ParseInteger(text, value);
}

int64_t TextToInt(std::string_view text, int64_t fallback) {
    int64_t value = 0;
    return ParseInteger(text, value) ? value : fallback;
}

int32_t IndexInTextList(std::string_view text, const std::vector<std::string>& list,
                        bool caseSensitive) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (caseSensitive ? list[i] == text : TextEqualsNoCase(list[i], text)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t IndexInNumberList(uint16_t number, const std::vector<uint16_t>& list) {
    auto it = std::find(list.begin(), list.end(), number);
    return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

uint32_t MillisecondTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The sum is made in 64 bits and only then cut to its low 32, so the counter wraps cleanly,
    // about every 49.7 days. Compare two readings through TickDifference, not with "<".
    uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

// From 4294967290 to 5 the result is 11. Intervals of 2^32 milliseconds or more cannot be told
// from shorter ones.
uint32_t TickDifference(uint32_t earlier, uint32_t later) {
    // Unsigned arithmetic is modulo 2^32, which is exactly the wrapped difference.
    return later - earlier;
}

std::string UpperCaseAscii(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), UpperAscii);
    return result;
}

std::string LowerCaseAscii(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), LowerAscii);
    return result;
}

std::string TrimLeftText(std::string_view text) {
    auto first = std::find_if_not(text.begin(), text.end(), IsBlankOrControl);
    return std::string(first, text.end());
}

std::string TrimRightText(std::string_view text) {
    auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlankOrControl);
    // base() of the reverse iterator points just past the last kept character. For a text of
    // blanks alone it is the beginning, which gives an empty result.
    return std::string(text.begin(), last.base());
}

std::string TrimText(std::string_view text) {
    // The temporary from the inner call lives until the outer one has made its own copy, so the
    // view passed between them stays valid.
    return TrimLeftText(TrimRightText(text));
}
