// The stream through which the MIME writer and the content encoders write into a message
// client's data phase (and read from its connection).
#pragma once

#include "net/IdStream.h"

class TIdMessageClient;

class TIdTCPStream : public TIdStream {
public:
    /// Serves the client (not owned) through its current I/O handler.
    explicit TIdTCPStream(TIdMessageClient& client) : FClient(client) {}

    /// count bytes from the connection (waiting for them), appended from offset on; -1 takes
    /// what one receive brings. Returns the number of bytes taken.
    int32_t ReadBlock(TIdBytes& target, int32_t count = -1, bool exact = false,
                      int32_t offset = 0) override;
    /// A line ended by CR LF, with the handler's default time-out.
    std::string ReadTextLine(int32_t maxLength = -1, bool raiseAtEnd = false) override;
    std::string ReadSizedText() override;
    /// Message text of the data phase: handed to the client's data filter as it is.
    void WriteRawText(std::string_view text) override;
    /// As WriteRawText.
    void WriteBlock(const TIdBytes& bytes, int32_t count = -1) override;
    const char* ClassName() const override { return "TIdTCPStream"; }

private:
    TIdMessageClient& FClient;
};
