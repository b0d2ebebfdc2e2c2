#include "smtp/IdSMTPDataFilter.h"

#include <cstring>
#include <string>

#include "net/IdIOHandler.h"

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
    // Line ends are found with memchr; a line in canonical form costs two searches and a look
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
            const auto* found = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
            lineFeed = found == nullptr ? size : static_cast<size_t>(found - data);
            lineFeedKnown = true;
        }
        const auto* cr = static_cast<const char*>(std::memchr(data + i, '\r', lineFeed - i));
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
