/*
 * Reads come from the client's current I/O handler, while writes go to the client's data filter,
 * not straight to the connection.
 */
#include "message/IdTCPStream.h"

#include <algorithm>

#include "message/IdMessageClient.h"

// The bytes arrive in a separate chunk, so target grows only by what was received: 10 bytes held,
// offset 8 and 5 received give 13.
int32_t TIdTCPStream::ReadBlock(TIdBytes& target, int32_t count, bool /*exact*/, int32_t offset) {
    FClient.RequireHandler();
    TIdBytes chunk;
    FClient.IOHandler()->ReadIntoBytes(chunk, count, false);
    const size_t start = static_cast<size_t>(offset);
    if (target.size() < start + chunk.size()) {
        target.resize(start + chunk.size());
    }
    std::copy(chunk.begin(), chunk.end(), target.begin() + static_cast<std::ptrdiff_t>(start));
    return static_cast<int32_t>(chunk.size());
}

std::string TIdTCPStream::ReadTextLine(int32_t /*maxLength*/, bool /*raiseAtEnd*/) {
    FClient.RequireHandler();
    return FClient.IOHandler()->ReadLine("\r\n");
}

std::string TIdTCPStream::ReadSizedText() {
    const int32_t length = ReadNetInt32();
    FClient.RequireHandler();
    return FClient.IOHandler()->ReadText(length);
}

void TIdTCPStream::WriteRawText(std::string_view text) {
    FClient.DataFilter().Write(text);
}

void TIdTCPStream::WriteBlock(const TIdBytes& bytes, int32_t count) {
    // A negative count writes all; a larger one is clamped to the bytes there.
    const size_t size = count < 0 ? bytes.size() : std::min(bytes.size(), size_t(count));
    FClient.DataFilter().Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), size));
}
