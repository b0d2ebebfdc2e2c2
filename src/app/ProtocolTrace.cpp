/*
 * Writes a timed transcript of a mail connection, with credentials masked and the message body
 * reduced to a count. Send and Receive see the raw octets, which may break anywhere, and collect
 * them into lines for SentLine and ReceivedLine. Both directions share FState, which says how the
 * next sent octets are to be read: replies move it into the header phase and out of
 * authentication, sent lines move it into authentication, body or chunk. Body and chunk octets
 * bypass the line buffer and go to SentBody and SentChunk, which return how many they took.
 */
#include "app/ProtocolTrace.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/CommandLine.h"
#include "app/DiagnosticStream.h"
#include "app/VisibleText.h"
#include "net/IdTCPClient.h"
#include "platform/Exception.h"
#include "protocols/IdGlobal.h"

namespace {

constexpr std::string_view EndOfData = ".\r\n";

std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// A reply line that ends its reply: three digits, then a space or nothing (RFC 5321 4.2).
bool IsFinalReplyLine(std::string_view line) {
    // "250 OK" and "250" end a reply, "250-SIZE" does not. The length is tested first, so that no
    // index goes past the end of a short line.
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line.size() == 3 || line[3] == ' ');
}

// "AUTH" and the mechanism; an initial response after it is a credential.
std::string ShownAuthCommand(std::string_view line) {
    // The search starts at 5, just after "AUTH ", and finds the blank behind the mechanism: "AUTH
    // PLAIN abc" is shown as "AUTH PLAIN ***", while "AUTH LOGIN" has no such blank and is shown
    // whole.
    const std::size_t mechanismEnd = line.find(' ', 5);
    if (mechanismEnd == std::string_view::npos) {
        return std::string(line);
    }
    return std::string(line.substr(0, mechanismEnd)) + " ***";
}

// The octets a "BDAT n" or "BDAT n LAST" command announces (RFC 3030); none for any other
// line.
std::optional<uint64_t> ChunkSize(std::string_view line) {
    if (!TextEqualsNoCase(line.substr(0, 5), "BDAT ")) {
        return std::nullopt;
    }
    // For "BDAT 1000 LAST" the blank is found at 9, which gives 4 digits. Without a second blank
    // the length becomes huge and substr cuts it to the rest of the line.
    const std::string_view digits = line.substr(5, line.find(' ', 5) - 5);
    uint64_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    // The number must use up all the digits: "BDAT 12x" and a value too large for 64 bits both
    // count as no chunk.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return size;
}

} // namespace

// The stream is borrowed here and must outlive the trace.
TProtocolTrace::TProtocolTrace(Stream& out) : FOut(out), FStart(std::chrono::steady_clock::now()) {}

// FOut refers to the stream that FOwnedOut holds, so FOwnedOut must be declared before FOut in the
// class: members are initialised in the order of their declaration, not of this list.
TProtocolTrace::TProtocolTrace(std::unique_ptr<Stream> out)
    : FOwnedOut(std::move(out)), FOut(*FOwnedOut), FStart(std::chrono::steady_clock::now()) {}

// An empty value gives a null pointer, which stands for no trace. A file that cannot be created is
// reported as EInvalidOption, like other unusable option values.
std::unique_ptr<TProtocolTrace> MakeProtocolTrace(const std::string& value, Stream& standardError) {
    if (value.empty()) {
        return nullptr;
    }
    if (value == "-") {
        return std::make_unique<TProtocolTrace>(standardError);
    }
    std::unique_ptr<Stream> file;
    try {
        file = std::make_unique<FileStream>(value, FileMode::fmCreate);
    } catch (const EFCreateError& failure) {
        throw EInvalidOption("Cannot create trace file \"" + value + "\". " +
                             std::strerror(failure.ErrorCode()));
    }
    return std::make_unique<TProtocolTrace>(std::make_unique<TDiagnosticStream>(std::move(file)));
}

// Drops half-collected lines and returns to Commands, so that an earlier connection does not
// colour the reading of this one. FStart is left alone: times count on from the making of the
// trace.
void TProtocolTrace::Connect(Component* connection) {
    TIdConnectionIntercept::Connect(connection);
    FConnected = true;
    FState = SendState::Commands;
    FSendLine.clear();
    FReceiveLine.clear();
    std::string peer;
    // The host and port are shown for a TCP client; for another kind of component the line says
    // just "connected".
    if (auto* client = dynamic_cast<TIdTCPClientCustom*>(connection)) {
        peer = " to " + client->Host() + ":" + std::to_string(client->Port());
    }
    WriteLine('*', "connected" + peer);
}

void TProtocolTrace::Disconnect() {
    TIdConnectionIntercept::Disconnect();
    // The flag makes a second call write nothing.
    if (FConnected) {
        FConnected = false;
        WriteLine('*', "disconnected");
    }
}

void TProtocolTrace::Send(std::span<const uint8_t> bytes) {
    TIdConnectionIntercept::Send(bytes);
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The state is looked at anew on each pass, because one buffer may hold the end of a chunk and
    // the commands after it. Each branch must take at least one octet or return, or the loop would
    // not end.
    while (!rest.empty()) {
        if (FState == SendState::DataBody) {
            rest.remove_prefix(SentBody(rest));
            continue;
        }
        if (FState == SendState::Chunk) {
            rest.remove_prefix(SentChunk(rest));
            continue;
        }
        const std::size_t lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            FSendLine.append(rest);
            return;
        }
        FSendLine.append(rest.substr(0, lf + 1));
        rest.remove_prefix(lf + 1);
        // The line passed on is a view into FSendLine, so the buffer may be cleared only
        // afterwards.
        SentLine(WithoutLineEnd(FSendLine));
        FSendLine.clear();
    }
}

void TProtocolTrace::Receive(TIdBytes& bytes) {
    TIdConnectionIntercept::Receive(bytes);
    // The view is taken after the inherited call, which gets the buffer by reference and may
    // change it.
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
        FReceiveLine.append(rest.substr(0, lf + 1));
        rest.remove_prefix(lf + 1);
        ReceivedLine(WithoutLineEnd(FReceiveLine));
        FReceiveLine.clear();
    }
    FReceiveLine.append(rest);
}

void TProtocolTrace::SentLine(std::string_view line) {
    switch (FState) {
    case SendState::Commands:
        if (TextEqualsNoCase(line.substr(0, 5), "AUTH ")) {
            WriteLine('>', ShownAuthCommand(line));
            FState = SendState::Auth;
        } else {
            WriteLine('>', line);
            StartChunk(line);
        }
        break;
    // Everything sent during authentication is masked, until ReceivedLine sees a final reply other
    // than 334.
    case SendState::Auth:
        WriteLine('>', "***");
        break;
    case SendState::DataHeaders:
        WriteLine('>', line);
        // The empty line ends the header block; the counters start at zero here, so it is not
        // counted as a body line.
        if (line.empty()) {
            FState = SendState::DataBody;
            FBodyLines = 0;
            FBodyBytes = 0;
        }
        break;
    case SendState::DataBody:
    case SendState::Chunk:
        break;
    }
}

void TProtocolTrace::StartChunk(std::string_view line) {
    const std::optional<uint64_t> size = ChunkSize(line);
    // A chunk of size 0, as in "BDAT 0 LAST", must not enter the Chunk state: SentChunk would take
    // nothing and Send would loop forever.
    if (size && *size > 0) {
        FChunkLeft = *size;
        FState = SendState::Chunk;
    }
}

// With 10 octets left and a buffer of 4, it takes 4 and stays in the state; of a next buffer of 20
// it takes 6 and hands the other 14 back to Send as commands.
std::size_t TProtocolTrace::SentChunk(std::string_view bytes) {
    const std::size_t taken = static_cast<std::size_t>(
        std::min<uint64_t>(FChunkLeft, static_cast<uint64_t>(bytes.size())));
    FChunkLeft -= taken;
    if (FChunkLeft == 0) {
        FState = SendState::Commands;
    }
    return taken;
}

std::size_t TProtocolTrace::SentBody(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const void* lf = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
        const std::size_t end =
            lf != nullptr
                ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1
                : bytes.size();
        // Only the first three octets of a line are kept, enough to recognise the end of data even
        // when it is split between calls: "." in one and CR LF in the next still add up to it.
        if (FBodyLineHead.size() < EndOfData.size()) {
            FBodyLineHead.append(
                bytes.substr(pos, std::min(end - pos, EndOfData.size() - FBodyLineHead.size())));
        }
        FBodyLineLength += static_cast<int64_t>(end - pos);
        pos = end;
        // The line goes on in the next call, so its head and length stay as they are.
        if (lf == nullptr) {
            break;
        }
        const bool endOfData =
            FBodyLineHead == EndOfData && FBodyLineLength == static_cast<int64_t>(EndOfData.size());
        // Lines are counted as sent, line ends included: "Hi" CR LF followed by the final dot is
        // reported as 1 lines, 4 bytes.
        if (!endOfData) {
            ++FBodyLines;
            FBodyBytes += FBodyLineLength;
        }
        FBodyLineLength = 0;
        FBodyLineHead.clear();
        if (endOfData) {
            WriteLine('>', "(message body: " + std::to_string(FBodyLines) + " lines, " +
                               std::to_string(FBodyBytes) + " bytes)");
            WriteLine('>', ".");
            // Stops right after the dot line, so that octets behind it in the same buffer are read
            // as commands.
            FState = SendState::Commands;
            break;
        }
    }
    return pos;
}

void TProtocolTrace::ReceivedLine(std::string_view line) {
    WriteLine('<', line);
    // The earlier lines of a multi-line reply are written but change no state.
    if (!IsFinalReplyLine(line)) {
        return;
    }
    const std::string_view code = line.substr(0, 3);
    // 334 asks for another authentication step, so masking goes on; another code, success or
    // refusal, ends it. 354 is the go-ahead for the message after DATA.
    if (FState == SendState::Auth && code != "334") {
        FState = SendState::Commands;
    } else if (FState == SendState::Commands && code == "354") {
        FState = SendState::DataHeaders;
    }
}

void TProtocolTrace::WriteLine(char mark, std::string_view text) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - FStart;
    char prefix[32];
    // Gives seconds in 8 columns and the mark: 1.5 seconds and '>' become "   1.500 > ".
    std::snprintf(prefix, sizeof prefix, "%8.3f %c ", elapsed.count(), mark);
    std::string line = prefix;
    // The LF is added after VisibleText has run, so it stays the line end and is not converted
    // with the text.
    line.append(VisibleText(text, LocaleShowsUtf8())).push_back('\n');
    WriteText(FOut, line);
}
