// An I/O handler over memory for tests: reads come from a given text (all of it arrives at
// the first read), every transmission is recorded, and an empty input counts as a peer that
// has closed.
#pragma once

#include <string>
#include <vector>

#include "net/IdIOHandler.h"

namespace veltro::test {

class MemoryIOHandler : public TIdIOHandler {
public:
    /// Opened, with the input the peer will have sent.
    explicit MemoryIOHandler(std::string input = {});

    /// Adds input the peer sends later.
    void AddInput(const std::string& input) { FInput += input; }
    /// Every byte transmitted, in order.
    std::string Written() const;
    /// The separate transmissions.
    const std::vector<std::string>& Transmissions() const { return FTransmissions; }

    int32_t FillFromSource(bool raiseWhenDisconnected, int32_t timeoutMs,
                           bool raiseOnTimeout) override;
    void CheckPeerClosed(bool raise, bool ignoreBuffer) override;
    void PollSource(int32_t /*timeoutMs*/) override {}
    void TransmitBytes(std::span<const uint8_t> bytes) override;

private:
    std::string FInput;
    std::vector<std::string> FTransmissions;
};

} // namespace veltro::test
