#include "coders/IdCoderQuotedPrintable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

namespace {
constexpr int32_t BlockSize = 64 * 1024;
constexpr size_t StreamFlushAt = 64 * 1024;

/// The encoded form of one byte: its characters (padded to four, so that a copy is one
/// store) and how many of them count.
struct EncodedByte {
    char Chars[4];
    int Length;
};

constexpr EncodedByte Escaped(uint8_t c) {
    constexpr const char* hexDigits = "0123456789ABCDEF";
    return {{'=', hexDigits[c >> 4], hexDigits[c & 15], '\0'}, 3};
}

/// Printable bytes other than "=" stay literal, and so do TAB and SPACE inside a line.
constexpr bool StaysLiteral(uint8_t c) {
    return (c >= 0x21 && c <= 0x3C) || (c >= 0x3E && c <= 0x7E) || c == '\t' || c == ' ';
}

/// The form of each byte inside a line.
constexpr std::array<EncodedByte, 256> InnerForms = [] {
    std::array<EncodedByte, 256> forms{};
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        forms[byte] =
            StaysLiteral(byte) ? EncodedByte{{static_cast<char>(byte)}, 1} : Escaped(byte);
    }
    return forms;
}();
} // namespace

void QuotedPrintableStreamEncoder::Add(const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = data[i];
        if (FAfterCR) {
            FAfterCR = false;
            if (c == '\n') {
                continue;
            }
        }
        if (c == '\r' || c == '\n') {
            EndLine();
            FAfterCR = c == '\r';
            continue;
        }
        if (FHavePending) {
            EncodeByte(FPending, false);
        }
        FPending = c;
        FHavePending = true;
    }
}

void QuotedPrintableStreamEncoder::Finish() {
    if (FHavePending) {
        EndLine();
    }
    FAfterCR = false;
}

void QuotedPrintableStreamEncoder::EncodeByte(uint8_t c, bool lastOfLine) {
    if (FCur < BreakFollowsBelow) {
        FSt = FCur;
    }
    const bool escapeHere = (c == '.' && FCur == 1) || (lastOfLine && (c == '\t' || c == ' '));
    const EncodedByte form = escapeHere ? Escaped(c) : InnerForms[c];
    std::memcpy(FLine + FCur - 1, form.Chars, sizeof form.Chars);
    FCur += form.Length;
    if (FCur > BreakAfter) {
        BreakLine();
    }
}

void QuotedPrintableStreamEncoder::BreakLine() {
    FOutput.append(FLine, static_cast<size_t>(FSt - 1));
    FOutput += "=\r\n";
    const int moved = FCur - FSt;
    std::memmove(FLine, FLine + FSt - 1, static_cast<size_t>(moved));
    FCur = moved + 1;
    FSt = 1;
}

void QuotedPrintableStreamEncoder::EndLine() {
    if (FHavePending) {
        EncodeByte(FPending, true);
        FHavePending = false;
    }
    FOutput.append(FLine, static_cast<size_t>(FCur - 1));
    FOutput += "\r\n";
    FCur = 1;
    FSt = 1;
}

std::string TIdEncoderQuotedPrintable::EncodeStream(TIdStreamRandomAccess& source, int32_t) {
    std::string result;
    EncodeBlocks(source, std::numeric_limits<size_t>::max(),
                 [&result](std::string& lines) { result = std::move(lines); });
    return result;
}

void TIdEncoderQuotedPrintable::EncodeToStream(TIdStreamRandomAccess& source,
                                               TIdStream& destination) {
    EncodeBlocks(source, StreamFlushAt, [&destination](std::string& lines) {
        destination.WriteRawText(lines);
        lines.clear();
    });
}

// Reads the source in blocks to its end (never by its size) and hands the finished lines to
// flush whenever they reach flushAt bytes, and once more at the end.
void TIdEncoderQuotedPrintable::EncodeBlocks(TIdStreamRandomAccess& source, size_t flushAt,
                                             const std::function<void(std::string&)>& flush) {
    std::string lines;
    QuotedPrintableStreamEncoder encoder(lines);
    ReadInBlocks(source, BlockSize, [&](std::span<const uint8_t> block) {
        encoder.Add(block.data(), block.size());
        if (lines.size() >= flushAt) {
            flush(lines);
        }
    });
    encoder.Finish();
    flush(lines);
}
