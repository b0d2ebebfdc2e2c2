/*
 * Plays the server's half of an SMTP conversation on one loopback connection, either from a list
 * of turns or by asking a callback for each answer. A Session splits the received bytes into units
 * (a command line or a data block), and the reply it sends decides which kind comes next. It runs
 * on the server's thread and passes transcript, blocks and errors to the owner under FLock, where
 * the test thread picks them up. The transcript can be read during the conversation, while blocks
 * and errors are given after waiting for its end.
 */
#include "support/ScriptedSmtpServer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace veltro::test {

namespace {

/// Whether the last line of a reply text is a 354, after which the client sends data.
bool OpensDataPhase(const std::string& reply) {
    std::string_view text(reply);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    // For "250 OK\r\n354 Go\r\n" the trimmed text has its last line feed after "OK", so "354 Go"
    // is examined; a reply of one line has none and is taken whole.
    const size_t lineStart = text.find_last_of('\n');
    const std::string_view last =
        lineStart == std::string_view::npos ? text : text.substr(lineStart + 1);
    return last.substr(0, 3) == "354";
}

/// The size of a "BDAT n" or "BDAT n LAST" command; none for any other line.
std::optional<size_t> ChunkSize(const std::string& line) {
    if (line.size() < 6 || line.substr(0, 5) != "BDAT ") {
        return std::nullopt;
    }
    const size_t digits = line.find_first_not_of("0123456789", 5);
    // In "BDAT 5 LAST" the first non-digit is at index 6, so one character from index 5 gives "5";
    // in "BDAT 5" there is none and the rest of the line is taken.
    const std::string size = line.substr(5, digits == std::string::npos ? digits : digits - 5);
    // At most nine digits, so the conversion cannot overflow.
    if (size.empty() || size.size() > 9) {
        return std::nullopt;
    }
    return static_cast<size_t>(std::stoul(size));
}

} // namespace

/// The server's side of the one connection: reads command lines and data blocks, sends replies.
class ScriptedSmtpServer::Session {
public:
    Session(ScriptedSmtpServer& owner, LoopbackPeer& peer) : FOwner(owner), FPeer(peer) {}

    /// The next command line without its line end, or "." after a whole data block when the
    /// last reply opened the data phase; none when the client closed first.
    std::optional<std::string> ReadUnit() {
        if (!FInData) {
            std::optional<std::string> line = ReadLine();
            // The octets of a chunk are taken together with its command line, so they are not
            // mistaken for further commands.
            if (line && !ReadChunk(*line)) {
                return std::nullopt;
            }
            return line;
        }
        // Cleared before reading, so the unit after this block is a command line again unless
        // another 354 is sent.
        FInData = false;
        const size_t start = FConsumed;
        std::optional<std::string> line;
        do {
            line = ReadLine();
        } while (line && *line != ".");
        // ReadLine has moved FConsumed past the final "." line, which is thus part of the block;
        // without that line the block runs to the last byte received.
        const size_t end = line ? FConsumed : FPeer.Received().size();
        FOwner.AddDataBlock(FPeer.Received().substr(start, end - start));
        if (!line) {
            return std::nullopt;
        }
        return ".";
    }

    /// Sends the reply; a reply ending in a 354 line makes the next unit a data block.
    void Reply(const std::string& reply, bool closeAfter) {
        FPeer.Send(reply);
        FInData = OpensDataPhase(reply);
        if (closeAfter) {
            FPeer.Close();
        }
    }

    /// Plays the turn's reply with its fault; false when the script ends here.
    bool Play(const SmtpTurn& turn) {
        switch (turn.fault) {
        case SmtpFault::None:
            Reply(turn.reply, turn.closeAfter);
            // A closing turn ends the script, and later turns are not played.
            return !turn.closeAfter;
        case SmtpFault::Stall:
            FPeer.Send(turn.reply);
            // The returned text is dropped here, but ReadRest has already put the bytes into the
            // transcript.
            ReadRest();
            return false;
        case SmtpFault::Reset:
            FPeer.Send(turn.reply);
            FPeer.Reset();
            return false;
        case SmtpFault::Slow:
            for (char c : turn.reply) {
                FPeer.Send(std::string_view(&c, 1));
                LoopbackPeer::Pause(SlowByteMs);
            }
            // This path sends without Reply, so it has to set the data phase itself.
            FInData = OpensDataPhase(turn.reply);
            return true;
        case SmtpFault::Endless:
            // Needs a non-empty reply, since Send gives true for an empty one and the loop would
            // not end.
            while (FPeer.Send(turn.reply)) {
            }
            return false;
        case SmtpFault::StopReading:
            FPeer.Send(turn.reply);
            FPeer.WaitForCloseWithoutReading(WaitMs);
            return false;
        }
        return false;
    }

    /// Whether bytes beyond the lines read so far have already arrived.
    bool HasUnreadBytes() {
        RecordNew();
        // Judges by what earlier receives brought along; it does not read from the socket.
        return FPeer.Received().size() > FConsumed;
    }

    /// Reads (and records) until the client closes or stays silent; what it sent after the
    /// consumed bytes is returned.
    std::string ReadRest() {
        // Asking for one byte more than is there returns as soon as anything arrives, and each
        // arrival starts a new wait of WaitMs.
        while (FPeer.ReceiveCount(FPeer.Received().size() + 1, WaitMs)) {
            RecordNew();
        }
        RecordNew();
        return FPeer.Received().substr(FConsumed);
    }

private:
    /// After a "BDAT n" line (RFC 3030): its n octets, kept as a data block; false when the
    /// client closed or fell silent before all came.
    bool ReadChunk(const std::string& line) {
        const std::optional<size_t> size = ChunkSize(line);
        if (!size) {
            return true;
        }
        // FConsumed already stands behind the command line: after an opening "BDAT 5\r\n" it is 8,
        // so the chunk ends at 13. If only 11 bytes came, the block keeps 3 and the result is
        // false.
        const size_t end = FConsumed + *size;
        const bool complete = FPeer.ReceiveCount(end, WaitMs);
        RecordNew();
        const size_t taken = std::min(end, FPeer.Received().size());
        FOwner.AddDataBlock(FPeer.Received().substr(FConsumed, taken - FConsumed));
        FConsumed = taken;
        return complete;
    }

    std::optional<std::string> ReadLine() {
        size_t end;
        // The search starts again at FConsumed, so a line that arrives in pieces is found once its
        // line feed is there.
        while ((end = FPeer.Received().find('\n', FConsumed)) == std::string::npos) {
            const bool more = FPeer.ReceiveCount(FPeer.Received().size() + 1, WaitMs);
            RecordNew();
            if (!more) {
                return std::nullopt;
            }
        }
        std::string line = FPeer.Received().substr(FConsumed, end - FConsumed);
        FConsumed = end + 1;
        // The CR is optional, so a line ended by a bare LF is accepted as well.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }

    void RecordNew() {
        const std::string& received = FPeer.Received();
        // Passes on only the bytes added since the last call, so none enters the transcript twice.
        FOwner.Record(std::string_view(received).substr(FRecorded));
        FRecorded = received.size();
    }

    ScriptedSmtpServer& FOwner;
    LoopbackPeer& FPeer;
    // Offset in the peer's received bytes where the next unit starts.
    size_t FConsumed = 0;
    // Offset up to which the received bytes are in the transcript; it can run ahead of FConsumed
    // when several lines arrive at once.
    size_t FRecorded = 0;
    bool FInData = false;
};

ScriptedSmtpServer::ScriptedSmtpServer(std::vector<SmtpTurn> turns) {
    // Found out beforehand, because the buffer size is set on the listener, before the connection
    // is accepted.
    const bool stopsReading = std::any_of(turns.begin(), turns.end(), [](const SmtpTurn& turn) {
        return turn.fault == SmtpFault::StopReading;
    });
    FServer = std::make_unique<LoopbackServer>(
        [this, turns](LoopbackPeer& peer) {
            Session session(*this, peer);
            for (const SmtpTurn& turn : turns) {
                for (const std::string& expected : turn.commands) {
                    const std::optional<std::string> unit = session.ReadUnit();
                    if (!unit) {
                        AddError("closed or silent while \"" + expected + "\" was awaited");
                        return;
                    }
                    if (*unit != expected) {
                        // A wrong line is noted but the script goes on, so later lines are
                        // compared too; a missing line ends it.
                        AddError("expected \"" + expected + "\", received \"" + *unit + "\"");
                    }
                }
                // Checked before the reply goes out, as bytes that come after it are legitimate. A
                // turn without commands, such as a greeting, is exempt.
                if (!turn.commands.empty() && session.HasUnreadBytes()) {
                    AddError("more than \"" + turn.commands.back() + "\" arrived before its reply");
                }
                if (!session.Play(turn)) {
                    return;
                }
            }
            const std::string rest = session.ReadRest();
            if (!rest.empty()) {
                AddError("received after the script: \"" + rest + "\"");
            }
        },
        1, stopsReading ? SmallReceiveBuffer : 0);
}

ScriptedSmtpServer::ScriptedSmtpServer(std::string greeting, Responder responder) {
    FServer = std::make_unique<LoopbackServer>([this, greeting, responder](LoopbackPeer& peer) {
        Session session(*this, peer);
        session.Reply(greeting, false);
        // Ends when the client closed or stayed silent for WaitMs.
        while (const std::optional<std::string> unit = session.ReadUnit()) {
            const SmtpAnswer answer = responder(*unit);
            session.Reply(answer.reply, answer.closeAfter);
            if (answer.closeAfter) {
                return;
            }
        }
    });
}

// FServer is declared last and so destroyed first, which joins the thread while the lock and the
// records it writes to still exist.
ScriptedSmtpServer::~ScriptedSmtpServer() = default;

std::string ScriptedSmtpServer::Transcript() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FTranscript;
}

bool ScriptedSmtpServer::WaitForTranscript(std::string_view text, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Looks before testing the deadline, so even a time-out of 0 gets one search.
    while (Transcript().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::string> ScriptedSmtpServer::DataBlocks() {
    // The wait must come before the lock: the session needs FLock to store its blocks and would be
    // stuck if it were held here.
    FServer->WaitUntilDone();
    std::lock_guard<std::mutex> guard(FLock);
    return FDataBlocks;
}

std::vector<std::string> ScriptedSmtpServer::Errors() {
    FServer->WaitUntilDone();
    // Exceptions from the script come first, then the differences noted during the conversation.
    std::vector<std::string> errors = FServer->Errors();
    std::lock_guard<std::mutex> guard(FLock);
    errors.insert(errors.end(), FErrors.begin(), FErrors.end());
    return errors;
}

void ScriptedSmtpServer::Record(std::string_view bytes) {
    std::lock_guard<std::mutex> guard(FLock);
    FTranscript.append(bytes);
}

void ScriptedSmtpServer::AddDataBlock(std::string block) {
    std::lock_guard<std::mutex> guard(FLock);
    FDataBlocks.push_back(std::move(block));
}

void ScriptedSmtpServer::AddError(std::string error) {
    std::lock_guard<std::mutex> guard(FLock);
    FErrors.push_back(std::move(error));
}

} // namespace veltro::test
