/*
 * Replaces the network under an I/O handler with two strings' worth of memory. The first fill
 * moves the whole input into the receive queue, and a fill that finds no input marks the peer as
 * closed and may raise the closed-connection error.
 */
#include "support/MemoryIOHandler.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

namespace veltro::test {

MemoryIOHandler::MemoryIOHandler(std::string input) : FInput(std::move(input)) {
    OpenHandler();
}

std::string MemoryIOHandler::Written() const {
    std::string all;
    for (const std::string& piece : FTransmissions) {
        all += piece;
    }
    return all;
}

int32_t MemoryIOHandler::FillFromSource(bool raiseWhenDisconnected, int32_t, bool) {
    if (FInput.empty()) {
        // Must precede the check, which raises only once the peer is marked closed.
        MarkPeerClosed();
        CheckPeerClosed(raiseWhenDisconnected, true);
        return 0;
    }
    const auto count = static_cast<int32_t>(FInput.size());
    ReceiveQueue()->AppendBytes(reinterpret_cast<const uint8_t*>(FInput.data()), count);
    // Emptied so that the same bytes are not delivered twice.
    FInput.clear();
    return count;
}

void MemoryIOHandler::CheckPeerClosed(bool raise, bool ignoreBuffer) {
    // With ignoreBuffer false the error is held back until the buffered input has been read.
    if (raise && PeerClosed() && (ignoreBuffer || InputIsEmpty())) {
        RaiseError<EIdConnClosedGracefully>(RSConnectionClosedGracefully);
    }
}

void MemoryIOHandler::TransmitBytes(std::span<const uint8_t> bytes) {
    // One entry per call, so a test can see how writes were grouped.
    FTransmissions.emplace_back(bytes.begin(), bytes.end());
}

} // namespace veltro::test
