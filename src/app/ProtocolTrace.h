// The /TRACE[file] protocol trace: the SMTP conversation as it passes the connection, one
// line per command and reply line, with a time offset and a direction mark.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/IdIntercept.h"
#include "platform/Streams.h"

/// Writes, for each line, the seconds since the trace began, then ">" for what the client
/// sent or "<" for what it received, then the line without its CR LF; "*" lines note the
/// connect and disconnect. Secrets never appear: an AUTH command shows only its mechanism,
/// and every line the client sends between an AUTH command and its final reply is "***".
/// The message after DATA shows its header lines; the rest is summarised by a count of its
/// lines and bytes. A BDAT chunk (RFC 3030) shows its command alone, never its octets.
class TProtocolTrace : public TIdConnectionIntercept {
public:
    /// Writes to out, which must outlive the trace; each line is written out whole as soon as
    /// it is complete, so that a trace file holds every line even when the program dies.
    explicit TProtocolTrace(Stream& out);
    /// Writes to a stream the trace owns.
    explicit TProtocolTrace(std::unique_ptr<Stream> out);

    void Connect(Component* connection) override;
    void Disconnect() override;
    void Send(std::span<const uint8_t> bytes) override;
    void Receive(TIdBytes& bytes) override;

private:
    enum class SendState { Commands, Auth, DataHeaders, DataBody, Chunk };

    void SentLine(std::string_view line);
    /// Counts message body bytes; returns how many it took (all, or up to and including the
    /// end-of-data line, after which commands follow).
    std::size_t SentBody(std::string_view bytes);
    /// After a BDAT command: its octets are passed over.
    void StartChunk(std::string_view line);
    /// Passes over the octets of a BDAT chunk; returns how many it took.
    std::size_t SentChunk(std::string_view bytes);
    void ReceivedLine(std::string_view line);
    void WriteLine(char mark, std::string_view text);

    std::unique_ptr<Stream> FOwnedOut;
    Stream& FOut;
    std::chrono::steady_clock::time_point FStart;
    bool FConnected = false;
    SendState FState = SendState::Commands;
    std::string FSendLine;
    std::string FReceiveLine;
    // The message body: the current line's length and its first bytes (enough to tell the
    // end-of-data line "." apart), the lines and bytes counted so far.
    int64_t FBodyLineLength = 0;
    std::string FBodyLineHead;
    int64_t FBodyLines = 0;
    int64_t FBodyBytes = 0;
    /// Octets of the BDAT chunk still to come.
    uint64_t FChunkLeft = 0;
};

/// The trace /TRACE[value] asks for: none for an empty value, standardError for "-" (which
/// must outlive the trace), else the named file, created or emptied. A file that cannot be
/// created raises EInvalidOption; one that cannot be written later loses the rest of the
/// trace, never the send.
std::unique_ptr<TProtocolTrace> MakeProtocolTrace(const std::string& value, Stream& standardError);
