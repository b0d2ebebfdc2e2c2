#include "smtp/IdSMTPDataFilter.h"

#include <cstring>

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
            if (data[i] == '.') {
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
        Emit(text);
        return;
    }
    FOut.append(text.substr(FCopied));
    Emit(FOut);
}

void TIdSMTPDataFilter::Finish() {
    std::string_view end = ".\r\n";
    if (FAfterCR) {
        end = "\n.\r\n";
    } else if (!FAtLineStart) {
        end = "\r\n.\r\n";
    }
    FAfterCR = false;
    FAtLineStart = true;
    Emit(end);
}
