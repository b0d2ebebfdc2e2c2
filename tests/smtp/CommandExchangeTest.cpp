// The command exchange of a connection: a command line out, a reply in, its code checked.
#include <gtest/gtest.h>

#include <string>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdTCPConnection.h"
#include "smtp/IdReplySMTP.h"
#include "support/MemoryIOHandler.h"
#include "support/Raises.h"

using veltro::test::MemoryIOHandler;

namespace {

/// A connection whose replies are SMTP replies, as an SMTP client's are.
class SMTPConnection : public TIdTCPConnection {
public:
    // Decides the type of the last reply and the greeting, and with it the error raised: an SMTP
    // reply raises EIdSMTPReplyError, which also carries an enhanced code.
    TIdReplyClass ReplyObjectClass() const override { return NewReply<TIdReplySMTP>; }
};

/// A connection over a memory handler that has received the given bytes.
template <class C = TIdTCPConnection> struct Exchange {
    // The connection is given a pointer to a sibling member. The handler is declared first, so it
    // is destroyed last and still exists while the connection is torn down; keep that order.
    explicit Exchange(const std::string& input) : handler(input) {
        connection.SetIOHandler(&handler);
    }
    MemoryIOHandler handler;
    C connection;
};

} // namespace

// The reply is split in three: code 251, enhanced code 2.1.5, and the remaining words. Text
// therefore starts at "Will" and ends its one line with a line break.
TEST(CommandExchange, CommandGoesOutAsOneLineAndTheCodeComesBack) {
    Exchange<SMTPConnection> x("251 2.1.5 Will forward\r\n");
    EXPECT_EQ(x.connection.SendCommand("RCPT TO:<a@b.example>", {250, 251}), 251);
    EXPECT_EQ(x.handler.Written(), "RCPT TO:<a@b.example>\r\n");
    EXPECT_EQ(x.connection.LastReply().Code(), "251");
    EXPECT_EQ(x.connection.LastReply().Text().Text(), "Will forward\r\n");
}

TEST(CommandExchange, AcceptedCodesDecideWhetherTheReplyIsRaised) {
    struct Case {
        const char* name;
        std::function<int16_t(TIdTCPConnection&)> exchange;
        bool raises;
    };
    // Each row meets the same 554 reply. For SendCommand, -1 and an empty list both accept any
    // code, while ReadReply compares -1 like any other number, so 554 is refused there. Writing
    // int16_t{...} selects the single-code overload; bare braces select the list.
    const Case cases[] = {
        {"any code with -1", [](auto& c) { return c.SendCommand("RSET", int16_t{-1}); }, false},
        {"any code with an empty list", [](auto& c) { return c.SendCommand("RSET", {}); }, false},
        {"one code", [](auto& c) { return c.SendCommand("DATA", int16_t{250}); }, true},
        {"a list",
         [](auto& c) {
             return c.SendCommand("DATA", {250, 251});
         },
         true},
        {"a list holding it",
         [](auto& c) {
             return c.SendCommand("DATA", {250, 554});
         },
         false},
        {"-1 read is an ordinary code", [](auto& c) { return c.ReadReply(int16_t{-1}); }, true},
        {"read with a list", [](auto& c) { return c.GetResponse({554}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh exchange for each row, because reading the reply uses up the handler's only
        // input.
        Exchange<SMTPConnection> x("554 5.7.1 Relaying denied\r\n");
        if (!c.raises) {
            EXPECT_EQ(c.exchange(x.connection), 554);
            continue;
        }
        try {
            c.exchange(x.connection);
            ADD_FAILURE() << "nothing raised";
        } catch (const EIdSMTPReplyError& e) {
            // The enhanced code is taken out of the message and has to be read from the exception
            // separately.
            EXPECT_EQ(e.Message(), "Relaying denied\r\n");
            EXPECT_EQ(e.ReplyCode(), 554);
            EXPECT_EQ(e.EnhancedCode().ReplyAsStr(), "5.7.1");
        }
    }
}

TEST(CommandExchange, PlainConnectionRaisesTheRFCReplyError) {
    Exchange<> x("500 What?\r\n");
    try {
        x.connection.SendCommand("NOOP", int16_t{250});
        FAIL() << "nothing raised";
    } catch (const EIdSMTPReplyError&) {
        // This handler must stand before the one for EIdReplyRFCError: the SMTP error derives from
        // it, so the base handler would catch both and hide a wrong reply class.
        FAIL() << "a plain connection has RFC replies";
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.ReplyCode(), 500);
        EXPECT_EQ(e.Message(), "What?\r\n");
    }
}

TEST(CommandExchange, ReplyReadSkipsBlankLinesAndRunsToTheLastLine) {
    // Empty and blank lines before the reply are skipped, and so are the spaces before its first
    // code. "250-" announces another line, and "250 " ends the reply after three lines of text.
    Exchange<SMTPConnection> x(
        "\r\n   \r\n  250-mail.example\r\n250-PIPELINING\r\n250 AUTH LOGIN\r\n"
        "221 later\r\n");
    EXPECT_EQ(x.connection.ReadReply({250}), 250);
    EXPECT_EQ(x.connection.LastReply().Text().Text(),
              "mail.example\r\nPIPELINING\r\nAUTH LOGIN\r\n");
    // Succeeds only if the first read stopped at its last line and left "221 later" in the
    // handler.
    EXPECT_EQ(x.connection.ReadReply({221}), 221);
}

TEST(CommandExchange, EachConnectionMakesItsRepliesOfItsReplyClass) {
    SMTPConnection smtp;
    TIdTCPConnection plain;
    // A virtual call from the base constructor would reach the base version of ReplyObjectClass,
    // so this fails if the connection creates its replies there.
    EXPECT_NE(dynamic_cast<TIdReplySMTP*>(&smtp.LastReply()), nullptr);
    EXPECT_NE(dynamic_cast<TIdReplySMTP*>(&smtp.GreetingReply()), nullptr);
    EXPECT_NE(&smtp.LastReply(), &smtp.GreetingReply());
    EXPECT_EQ(dynamic_cast<TIdReplySMTP*>(&plain.LastReply()), nullptr);
    EXPECT_NE(dynamic_cast<TIdReplyRFC*>(&plain.LastReply()), nullptr);
}

TEST(CommandExchange, WithoutHandlerNothingIsExchanged) {
    SMTPConnection connection;
    // The empty list would accept any reply, so the error comes from the absent handler and not
    // from a code check.
    EXPECT_EQ(MessageOf<EIdNotConnected>([&] { connection.SendCommand("NOOP", {}); }),
              "Not connected.");
    EXPECT_EQ(MessageOf<EIdNotConnected>([&] { connection.ReadReply({250}); }), "Not connected.");
}

TEST(CommandExchange, PeerClosingWhileAReplyIsAwaitedRaises) {
    // The only line promises a continuation, so the read needs a second one and must raise rather
    // than return half a reply.
    Exchange<SMTPConnection> x("250-first\r\n");
    EXPECT_EQ(MessageOf<EIdConnClosedGracefully>([&] { x.connection.ReadReply({250}); }),
              "Connection Closed Gracefully.");
}

TEST(CommandExchange, CommandThatWouldNotStayOneLineIsRefusedBeforeAnythingIsSent) {
    const std::string commands[] = {
        "MAIL FROM:<a@b.example>\r\nRCPT TO:<victim@c.example>",
        "EHLO host\n",
        "VRFY a\rb",
        std::string("AUTH LOGIN\0x", 12),
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        Exchange<SMTPConnection> x("250 OK\r\n");
        EXPECT_EQ(
            MessageOf<EIdCommandInvalidCharacter>([&] { x.connection.SendCommand(command, {}); }),
            RSCommandInvalidCharacter);
        // Empty output shows that the check runs before the write. The first command would
        // otherwise reach the server as two.
        EXPECT_EQ(x.handler.Written(), "");
    }
}

TEST(CommandExchange, TextVariantsCompareCodesIgnoringCase) {
    Exchange<> x("250 OK\r\n250 OK\r\n354 go\r\n");
    EXPECT_EQ(x.connection.ReadReplyText("250"), "250");
    EXPECT_EQ(x.connection.ReadReplyText(""), "250");
    // Compares two given codes without reading, and returns the first as it was written. The 354
    // line is still there for the last read.
    EXPECT_EQ(x.connection.CheckReplyText("2a0", "2A0"), "2a0");
    EXPECT_THROW(x.connection.ReadReplyText("250"), EIdReplyRFCError);
}

TEST(CommandExchange, LastReplyRaisedAsAGivenClassCarriesItsText) {
    Exchange<> x("535-Authentication\r\n535 failed\r\n");
    // The empty list accepts 535 without raising, which leaves it as the last reply for
    // RaiseLastReplyAs.
    x.connection.ReadReply(TIdReplyCodes{});
    EXPECT_EQ(
        MessageOf<EIdSASLException>([&] { x.connection.RaiseLastReplyAs<EIdSASLException>(); }),
        "Authentication\r\nfailed\r\n");
}
