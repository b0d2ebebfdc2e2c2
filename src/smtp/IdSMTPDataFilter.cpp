#include "smtp/IdSMTPDataFilter.h"

#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "net/IdIOHandler.h"

namespace {

/// The first byte of that value in the text, or nullptr. Sixteen bytes at a time where the
/// processor has SSE2, inline: the lines searched are short (a Base64 line is 78 bytes), so
/// the cost of a call counts, and some C runtimes search a byte at a time (Wine's msvcrt, which
/// the Windows program runs on under Wine).
const char* FindByte(const char* data, size_t size, char byte) {
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(byte);
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern)));
        if (found != 0) {
            return data + i + std::countr_zero(found);
        }
    }
    for (; i < size; ++i) {
        if (data[i] == byte) {
            return data + i;
        }
    }
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(data, byte, size));
#endif
}

} // namespace

void TIdSMTPDataFilter::Emit(std::string_view text) {
    if (FHandler != nullptr) {
        FHandler->WriteBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    } else {
        FOutput(text);
    }
}

void TIdSMTPDataFilter::Insert(std::string_view text, size_t pos, std::string_view inserted) {
    FOut.append(text.substr(FCopied, pos - FCopied)).append(inserted);
    FCopied = pos;
}

void TIdSMTPDataFilter::SetChunking(size_t chunkSize, TChunkWritten chunkWritten) {
    FChunkSize = chunkSize;
    FChunkWritten = std::move(chunkWritten);
}

void TIdSMTPDataFilter::WriteChunk(std::string_view chunk, bool last) {
    Emit("BDAT " + std::to_string(chunk.size()) + (last ? " LAST\r\n" : "\r\n"));
    Emit(chunk);
    FChunkWritten(chunk.size(), last);
}

void TIdSMTPDataFilter::Deliver(std::string_view text) {
    if (!Chunking()) {
        Emit(text);
        return;
    }
    // A write of a chunk's size or more goes as its own chunk, without a copy.
    if (FChunk.empty() && text.size() >= FChunkSize) {
        WriteChunk(text, false);
        return;
    }
    FChunk.append(text);
    if (FChunk.size() >= FChunkSize) {
        WriteChunk(FChunk, false);
        FChunk.clear();
    }
}

void TIdSMTPDataFilter::Write(std::string_view text) {
    if (text.empty()) {
        return;
    }
    // Line ends are found with FindByte; a line in canonical form costs two searches and a look
    // at its first byte. Once something is inserted, FOut holds the changed text.
    FOut.clear();
    FCopied = 0;
    const char* data = text.data();
    const size_t size = text.size();
    size_t i = 0;
    if (FAfterCR) {
        FAfterCR = false;
        FAtLineStart = true;
        if (data[0] == '\n') {
            i = 1;
        } else {
            Insert(text, 0, "\n");
        }
    }
    size_t lineFeed = 0; // the next LF at or after i, or size when there is none
    bool lineFeedKnown = false;
    while (i < size) {
        if (FAtLineStart) {
            FAtLineStart = false;
            if (data[i] == '.' && !Chunking()) {
                Insert(text, i, ".");
                ++FDoubledDots;
            }
        }
        if (!lineFeedKnown || lineFeed < i) {
            const char* found = FindByte(data + i, size - i, '\n');
            lineFeed = found == nullptr ? size : static_cast<size_t>(found - data);
            lineFeedKnown = true;
        }
        const char* cr = FindByte(data + i, lineFeed - i, '\r');
        if (cr == nullptr) {
            if (lineFeed == size) {
                break;
            }
            Insert(text, lineFeed, "\r"); // a bare LF
            i = lineFeed + 1;
        } else {
            const auto at = static_cast<size_t>(cr - data);
            if (at + 1 == size) {
                FAfterCR = true; // the LF may come with the next text
                break;
            }
            if (data[at + 1] == '\n') {
                i = at + 2;
            } else {
                Insert(text, at + 1, "\n"); // a lone CR
                i = at + 1;
            }
        }
        FAtLineStart = true;
    }
    if (FOut.empty()) {
        Deliver(text);
        return;
    }
    FOut.append(text.substr(FCopied));
    Deliver(FOut);
}

void TIdSMTPDataFilter::Finish() {
    std::string_view lineEnd;
    if (FAfterCR) {
        lineEnd = "\n";
    } else if (!FAtLineStart) {
        lineEnd = "\r\n";
    }
    FAfterCR = false;
    FAtLineStart = true;
    if (Chunking()) {
        FChunk.append(lineEnd);
        WriteChunk(FChunk, true);
        FChunk.clear();
        return;
    }
    Emit(std::string(lineEnd) + ".\r\n");
}
