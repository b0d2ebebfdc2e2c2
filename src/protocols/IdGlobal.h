// Shared text, byte and tick utilities. Text is 8-bit, one byte per character; positions in
// text count from 1, indexes in byte arrays from 0.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

using TIdBytes = std::vector<uint8_t>;

/// A set of the 256 byte values.
using TIdCharSet = std::bitset<256>;
/// The set holding each byte of the text.
TIdCharSet CharSetOf(std::string_view chars);

/// A byte array as long as the text, byte i = character i.
TIdBytes TextToBytes(std::string_view text);
/// At most count bytes from the 0-based start index as text. A start outside the array
/// raises EIdException "Index out of bounds." (an empty array at start 0 gives "").
std::string BytesToText(const TIdBytes& bytes, int32_t start = 0, int32_t count = INT32_MAX);
/// Copies count bytes; both arrays are already large enough.
void CopyBytes(const TIdBytes& source, int32_t sourceIndex, TIdBytes& target, int32_t targetIndex,
               int32_t count);
/// Appends the source's bytes to the target.
void ConcatBytes(TIdBytes& target, const TIdBytes& source);
/// The value's bytes, least significant first (1, 2 or 4 of them).
TIdBytes ValueToBytes(uint8_t value);
TIdBytes ValueToBytes(uint16_t value);
TIdBytes ValueToBytes(uint32_t value);

/// The text before the first delimiter (the whole text when there is none). With remove, the
/// text keeps only what follows the delimiter (nothing when there is none). Without case
/// sensitivity the letters a to z match their capitals.
std::string CutAtDelimiter(std::string& text, std::string_view delimiter, bool remove = true,
                           bool caseSensitive = true);
/// Equal ignoring letter case.
bool TextEqualsNoCase(std::string_view a, std::string_view b);
/// Whether the text begins with the prefix, ignoring letter case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
/// Whether the byte is a blank or a control character (codes 0 to 32).
bool IsBlankOrControl(char c);
/// The text as a quoted string (RFC 5322 section 3.2.4): in double quotes, with a backslash
/// before each backslash and double quote.
std::string QuotedString(std::string_view text);
/// Whether the character at the 1-based position is in the set; false past the end. A
/// position below 1 raises EIdException "Invalid ACharPos in CharIsInSet.".
bool CharAtIsInSet(std::string_view text, int32_t position, const TIdCharSet& set);
/// Whether the character at the 1-based position is CR or LF; false past the end. A
/// position below 1 raises EIdException "Invalid ACharPos in CharIsInEOF.".
bool CharAtIsLineBreak(std::string_view text, int32_t position);
/// Whether the whole text reads as a signed 64-bit integer (decimal, or hexadecimal after
/// "$", "x" or "0x"; leading blanks and a sign allowed).
bool IsNumericText(std::string_view text);
/// The integer the text reads as (see IsNumericText), or fallback.
int64_t TextToInt(std::string_view text, int64_t fallback);
/// 0-based index of the first equal entry, or -1.
int32_t IndexInTextList(std::string_view text, const std::vector<std::string>& list,
                        bool caseSensitive = false);
int32_t IndexInNumberList(uint16_t number, const std::vector<uint16_t>& list);

/// A millisecond counter from a monotonic clock, wrapping from 4294967295 to 0.
uint32_t MillisecondTicks();
/// Milliseconds from earlier to later, across a wrap of the counter.
uint32_t TickDifference(uint32_t earlier, uint32_t later);

/// ASCII-only case mapping (bytes above 127 and all non-letters are unchanged).
std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);
/// The text without leading and trailing blanks and control characters (bytes up to 32).
std::string TrimText(std::string_view text);
std::string TrimLeftText(std::string_view text);
std::string TrimRightText(std::string_view text);

/// The length of the valid UTF-8 sequence of more than one byte at index i (RFC 3629: no
/// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);
/// Whether the whole text is valid UTF-8 (ASCII is).
bool IsValidUtf8(std::string_view text);

/// A stream whose content is a text, positioned at its start.
class TIdStringStream : public StringStream {
public:
    explicit TIdStringStream(std::string text = {}) : StringStream(std::move(text)) {}
};
