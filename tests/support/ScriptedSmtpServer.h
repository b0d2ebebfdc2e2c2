// A scripted SMTP server on 127.0.0.1 for tests. It plays given replies, either as a script of
// turns (the command lines it waits for, then the reply it sends) or through a callback that
// answers each command line, and records every byte the client sent: the whole transcript and
// the bytes of each data phase (RFC 5321 section 4.1.1.4). It can close the connection on cue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/LoopbackServer.h"

namespace veltro::test {

/// How a turn misbehaves once its lines arrived. Every fault but Slow ends the script.
enum class SmtpFault {
    None,
    /// Sends the reply (which may stop inside a multi-line reply), then stays silent,
    /// recording what the client sends, until it closes.
    Stall,
    /// Sends the reply, then resets the connection.
    Reset,
    /// Sends the reply one byte at a time, SlowByteMs apart, then goes on with the script.
    Slow,
    /// Sends the reply again and again until the client has gone.
    Endless,
    /// Sends the reply, then reads nothing more (its receive buffer is small) until the
    /// client closes (at most WaitMs): a client writing to it finds its sends blocked.
    StopReading,
};

/// One turn of a scripted conversation.
struct SmtpTurn {
    /// The lines the server waits for, without CR LF, all of them before it replies (so a
    /// pipelined batch is answered only once it is complete). "." stands for a whole data
    /// block, which the server reads after it has sent a reply whose last line is a 354. A
    /// line "BDAT n" (RFC 3030) is followed by its n octets, which the server reads with it
    /// and keeps as a data block.
    std::vector<std::string> commands;
    /// Sent as given after the lines arrived (every reply line ends with CR LF); may be empty.
    std::string reply;
    /// Closes the connection after the reply.
    bool closeAfter = false;
    SmtpFault fault = SmtpFault::None;
};

/// What a callback answers to one command line.
struct SmtpAnswer {
    std::string reply;
    bool closeAfter = false;
};

class ScriptedSmtpServer {
public:
    using Responder = std::function<SmtpAnswer(const std::string& line)>;

    /// Plays the turns in order on one connection (a first turn without commands sends the
    /// greeting), then reads until the client closes. Errors() reports every line that
    /// differs from the script, bytes that arrived before the reply to the turn's lines was
    /// sent (a client that did not wait for it), and anything sent after the script.
    explicit ScriptedSmtpServer(std::vector<SmtpTurn> turns);
    /// Sends the greeting, then answers every line (and "." for every data block) with the
    /// responder until the client closes or an answer closes.
    ScriptedSmtpServer(std::string greeting, Responder responder);
    ~ScriptedSmtpServer();
    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

    uint16_t Port() const { return FServer->Port(); }
    /// Every byte received so far, also while the conversation goes on.
    std::string Transcript() const;
    /// Waits until the transcript contains the text; false after timeoutMs.
    bool WaitForTranscript(std::string_view text, int timeoutMs = 5000) const;
    /// Waits for the end of the conversation, then gives the bytes of each data block from the
    /// line after the 354 reply up to and including the final ".\r\n" (or up to the close),
    /// or the octets of a BDAT chunk.
    std::vector<std::string> DataBlocks();
    /// Waits for the end of the conversation, then gives what went wrong in it (lines other than
    /// the script's, missing lines, bytes after the script).
    std::vector<std::string> Errors();

    /// Time a wait for the client's next bytes may take.
    static constexpr int WaitMs = 5000;
    /// The pause between the bytes of a slow reply.
    static constexpr int SlowByteMs = 5;
    /// The receive buffer of every connection when a turn stops reading.
    static constexpr int SmallReceiveBuffer = 4096;

private:
    class Session;

    void Record(std::string_view bytes);
    void AddDataBlock(std::string block);
    void AddError(std::string error);

    mutable std::mutex FLock;
    std::string FTranscript;
    std::vector<std::string> FDataBlocks;
    std::vector<std::string> FErrors;
    std::unique_ptr<LoopbackServer> FServer;
};

} // namespace veltro::test
