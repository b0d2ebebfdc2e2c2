/*
 * Adapts a platform stream to the read and write calls of TIdStream. The position lives in the
 * wrapped stream alone, so calls on the adapter and direct calls on Inner() move the same cursor.
 * Text lines are read ahead in chunks and the surplus is given back by seeking, which needs a
 * stream that knows its size and position. Blocks, sized text and writes only move forward and
 * never seek. A stream that is not owned must stay alive as long as the adapter is used.
 */
#include "net/IdStreamVCL.h"

#include <algorithm>
#include <cstring>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

namespace {

constexpr int32_t LineChunkSize = 2048;
constexpr char CR = '\r';
constexpr char LF = '\n';

} // namespace

TIdStreamVCLBase::TIdStreamVCLBase(Stream* inner, bool ownsInner)
    : FInner(inner), FOwnsInner(ownsInner) {}

TIdStreamVCLBase::~TIdStreamVCLBase() {
    if (FOwnsInner) {
        delete FInner;
    }
}

int64_t TIdStreamVCLBase::CurrentPosition() {
    return FInner->Position();
}

int64_t TIdStreamVCLBase::TotalSize() {
    return FInner->Size();
}

void TIdStreamVCLBase::SeekTo(int64_t position) {
    FInner->SetPosition(position);
}

void TIdStreamVCLBase::AdvanceBy(int64_t count) {
    if (count != 0) {
        FInner->Seek(count, SeekOrigin::Current);
    }
}

// Searches each chunk for the first CR or LF, then sets the position just past the line ending,
// because the chunk may already hold later lines. A last line without an ending is returned as it
// stands.
std::string TIdStreamVCLBase::ReadTextLine(int32_t maxLength, bool raiseAtEnd) {
    std::size_t limit =
        maxLength < 0 ? static_cast<std::size_t>(INT32_MAX) : static_cast<std::size_t>(maxLength);
    int64_t position = CurrentPosition();
    if (TotalSize() - position <= 0) {
        if (raiseAtEnd) {
            throw EIdEndOfStream(Format(RSEndOfStream, {ClassName(), position}));
        }
        return {};
    }
    std::string line;
    char chunk[LineChunkSize];
    for (;;) {
        // Taken before the read, since the seeks below count from the start of this chunk.
        int64_t chunkStart = FInner->Position();
        auto n = static_cast<std::size_t>(FInner->Read(chunk, LineChunkSize));
        if (n == 0) {
            return line;
        }
        std::string_view text(chunk, n);
        std::size_t end = text.find_first_of("\r\n");
        std::string_view part = text.substr(0, end);
        // With maxLength 5 and "abcdefg" ahead, fit is 5: the call returns "abcde" and leaves the
        // stream at "f". A line of exactly 5 bytes does not enter here and has its ending consumed
        // too.
        if (line.size() + part.size() > limit) {
            // Keep what fits; the rest stays in the stream for the next read.
            std::size_t fit = limit - line.size();
            line.append(part.substr(0, fit));
            SeekTo(chunkStart + static_cast<int64_t>(fit));
            return line;
        }
        line.append(part);
        if (end == std::string_view::npos) {
            continue;
        }
        // For "ab\r\ncd" end is 2 and consumed becomes 3, then 4 for the LF, so the next read
        // starts at "c".
        std::size_t consumed = end + 1;
        if (text[end] == CR) {
            if (consumed < n) {
                consumed += text[consumed] == LF ? 1 : 0;
            } else {
                // The CR closes the chunk: an LF opening the next one belongs to it.
                char next = 0;
                // When this byte is not an LF it belongs to the next line; the absolute seek below
                // gives it back.
                consumed += FInner->Read(&next, 1) == 1 && next == LF ? 1 : 0;
            }
        }
        SeekTo(chunkStart + static_cast<int64_t>(consumed));
        return line;
    }
}

int32_t TIdStreamVCLWin32::ReadBlock(TIdBytes& target, int32_t count, bool exact, int32_t offset) {
    RaiseIf<EIdException>(offset < 0, RSIndexOutOfBounds);
    if (count == -1) {
        return ReadToEnd(target, offset);
    }
    count = std::max(count, 0);
    // Added as std::size_t, because offset + count can exceed the int32_t range.
    std::size_t end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(count);
    if (target.size() < end) {
        target.resize(end);
    }
    int64_t done = 0;
    // One Read may deliver less than asked, so it is repeated until the count is met or the stream
    // ends.
    while (done < count) {
        int64_t n = Inner()->Read(target.data() + offset + done, count - done);
        if (n <= 0) {
            break;
        }
        done += n;
    }
    RaiseIf<EIdException>(exact && done < count, RSStreamNotEnoughBytes);
    return static_cast<int32_t>(done);
}

int32_t TIdStreamVCLWin32::ReadToEnd(TIdBytes& target, int32_t offset) {
    // Read until the stream ends, not by its size: a pipe has none.
    constexpr int32_t Piece = 64 * 1024;
    // Remembered before the loop grows the target. With an empty target, offset 10 and 100 bytes
    // left, the target grows to 65546, then 65646, and is cut to 110 at the end.
    const std::size_t originalSize = target.size();
    int64_t done = 0;
    for (;;) {
        // Keeps offset + done within INT32_MAX, so the returned count fits its type.
        const int64_t room = std::min<int64_t>(Piece, INT32_MAX - offset - done);
        if (room <= 0) {
            break;
        }
        const auto at = static_cast<std::size_t>(offset + done);
        if (target.size() < at + static_cast<std::size_t>(room)) {
            target.resize(at + static_cast<std::size_t>(room));
        }
        const int64_t n = Inner()->Read(target.data() + at, room);
        if (n <= 0) {
            break;
        }
        done += n;
    }
    // As with a count: the target grows to what was read and never shrinks below its size.
    target.resize(std::max(originalSize, static_cast<std::size_t>(offset + done)));
    return static_cast<int32_t>(done);
}

std::string TIdStreamVCLWin32::ReadSizedText() {
    int32_t length = ReadNetInt32();
    // A zero or negative length gives an empty text; its four bytes are consumed all the same.
    if (length < 1) {
        return {};
    }
    // Read piecewise so that a corrupt length fails with the stream's read error once the
    // stream runs out, rather than first reserving room for a length it never held.
    constexpr std::size_t Piece = 64 * 1024;
    std::string text;
    for (auto left = static_cast<std::size_t>(length); left > 0;) {
        std::size_t n = std::min(left, Piece);
        std::size_t at = text.size();
        text.resize(at + n);
        Inner()->ReadBuffer(text.data() + at, static_cast<int64_t>(n));
        left -= n;
    }
    return text;
}

void TIdStreamVCLWin32::WriteRawText(std::string_view text) {
    if (!text.empty()) {
        Inner()->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
}

void TIdStreamVCLWin32::WriteBlock(const TIdBytes& bytes, int32_t count) {
    int64_t size = static_cast<int64_t>(bytes.size());
    // A count beyond the array is cut to its size, and one below -1 writes nothing.
    int64_t n = count == -1 ? size : std::min<int64_t>(count, size);
    if (n > 0) {
        Inner()->WriteBuffer(bytes.data(), n);
    }
}

void TIdStreamVCLWin32::WriteTextLine(std::string_view text) {
    WriteRawText(text);
    WriteRawText("\r\n");
}
