// What the SMTP client tests share: a client wired to a scripted server, a small message
// with a fixed date and boundary, and the server's usual replies.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "message/IdMessage.h"
#include "net/IdIOHandlerStack.h"
#include "smtp/IdSMTP.h"
#include "support/ReproducibleMessage.h"
#include "support/ScriptedSmtpServer.h"

namespace veltro::test {

inline const std::string kGreeting = "220 mx.test ESMTP ready\r\n";
inline const std::string kQuitReply = "221 2.0.0 bye\r\n";

/// Each line followed by CR LF.
inline std::string Wire(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

/// An EHLO reply: the server's name line, then the capability lines.
inline std::string EhloReply(const std::vector<std::string>& capabilities) {
    std::string reply = capabilities.empty() ? "250 mx.test\r\n" : "250-mx.test\r\n";
    for (size_t i = 0; i < capabilities.size(); ++i) {
        reply += (i + 1 < capabilities.size() ? "250-" : "250 ") + capabilities[i] + "\r\n";
    }
    return reply;
}

inline SmtpTurn GreetingTurn() {
    return {{}, kGreeting};
}
inline SmtpTurn EhloTurn(const std::vector<std::string>& capabilities) {
    return {{"EHLO client.test"}, EhloReply(capabilities)};
}
inline SmtpTurn QuitTurn() {
    return {{"QUIT"}, kQuitReply};
}

/// An I/O handler that keeps a copy of every block it hands to the socket.
template <class Handler> class Recording : public Handler {
public:
    using Handler::Handler;
    void TransmitBytes(std::span<const uint8_t> bytes) override {
        Transmitted.emplace_back(bytes.begin(), bytes.end());
        Handler::TransmitBytes(bytes);
    }
    std::vector<std::string> Transmitted;
};
using RecordingIOHandler = Recording<TIdIOHandlerStack>;

/// A client for "client.test" and a message from alice to bob, both reproducible: fixed date,
/// boundary and character set.
class SmtpClientTest : public ::testing::Test {
protected:
    SmtpClientTest() {
        MakeReproducible(message);
        message.From().SetAddress("alice@example.org");
        message.Recipients().Add()->SetAddress("bob@example.org");
        message.SetSubject("Test");
        message.SetBody({"Hello"});
        client.SetHeloName("client.test");
    }

    /// Starts the server with the turns and points the client at it.
    void Serve(std::vector<SmtpTurn> turns) {
        server = std::make_unique<ScriptedSmtpServer>(std::move(turns));
        client.SetHost("127.0.0.1");
        client.SetPort(server->Port());
        // A wrong script then fails the test instead of hanging it.
        client.SetReadTimeout(ScriptedSmtpServer::WaitMs);
    }

    /// The transcript with the message of each data block shown as "<message>".
    std::string Dialogue() {
        std::string transcript = server->Transcript();
        for (const std::string& block : server->DataBlocks()) {
            const size_t at = transcript.find(block);
            const std::string shown = block == ".\r\n" ? block : "<message>\r\n.\r\n";
            if (at != std::string::npos) {
                transcript.replace(at, block.size(), shown);
            }
        }
        return transcript;
    }

    /// Sends the message through a pipelining server offering the capabilities, expecting
    /// mailFrom and one recipient, bob@example.org; returns the data block.
    std::string SendAndCapture(const std::vector<std::string>& capabilities,
                               const std::string& mailFrom) {
        Serve({GreetingTurn(),
               EhloTurn(capabilities),
               {{"RSET", mailFrom, "RCPT TO:<bob@example.org>", "DATA"},
                "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n"},
               {{"."}, "250 queued\r\n"}});
        client.Connect();
        client.Send(message);
        ExpectScriptPlayed();
        const std::vector<std::string> blocks = server->DataBlocks();
        return blocks.size() == 1 ? blocks[0] : std::string();
    }

    /// Closes the client without QUIT, then expects the server's script to have run cleanly.
    void ExpectScriptPlayed() {
        client.Disconnect(false);
        EXPECT_EQ(server->Errors(), std::vector<std::string>{});
    }

    std::unique_ptr<ScriptedSmtpServer> server;
    TIdMessage message;
    TIdSMTP client;
};

} // namespace veltro::test
