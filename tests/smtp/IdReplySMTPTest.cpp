/*
 * Checks how an SMTP reply is taken apart and raised as an error, starting with the enhanced code
 * on its own. Wire lines are first collected up to the reply's last line, then parsed into a code,
 * text lines and an enhanced code. The enhanced code is the state to watch: it outlives a reply
 * that brings none, and even Clear, so most parsing cases start with a fresh reply. The error
 * tests then show that a raised exception owns copies of these values and does not depend on the
 * reply.
 */
#include "smtp/IdReplySMTP.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/Raises.h"
#include "support/ScriptedLines.h"

namespace {

// Copies the list into a vector, which compares with the expected lines one by one and is printed
// in full on a mismatch.
std::vector<std::string> Lines(const StringList& list) {
    return {list.begin(), list.end()};
}

/// Reads one reply from the wire lines into the reply, as a connection does.
void ReadReply(TIdReplySMTP& reply, const StringList& wire) {
    // Passed by reference below, so the lines are drawn from this object and not from a copy of
    // it.
    ScriptedLines source(wire);
    reply.ParseReplyLines(reply.CollectReplyLines(std::ref(source)));
}

TEST(EnhancedCode, StartsAsUnavailableTwoZeroZero) {
    TIdSMTPEnhancedCode code;
    EXPECT_EQ(code.StatusClass(), 2u);
    EXPECT_EQ(code.Subject(), 0u);
    EXPECT_EQ(code.Details(), 0u);
    EXPECT_FALSE(code.Available());
    // The numbers read 2.0.0, but the text form stays empty until the code is available.
    EXPECT_EQ(code.ReplyAsStr(), "");
}

TEST(EnhancedCode, StatusClassAcceptsTwoFourFiveOnly) {
    for (uint32_t value : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 25u}) {
        SCOPED_TRACE(value);
        TIdSMTPEnhancedCode code;
        // Starts from 4 rather than the default 2, so a refused value that reset the class would
        // be noticed.
        code.SetStatusClass(4);
        if (value == 2 || value == 4 || value == 5) {
            code.SetStatusClass(value);
            EXPECT_EQ(code.StatusClass(), value);
            continue;
        }
        EXPECT_EQ(MessageOf<EIdSMTPReplyInvalidClass>([&] { code.SetStatusClass(value); }),
                  "Invalid Reply Class.");
        EXPECT_EQ(code.StatusClass(), 4u);
    }
}

TEST(EnhancedCode, BecomingAvailableResetsToTwoZeroZero) {
    TIdSMTPEnhancedCode code;
    code.SetReplyAsStr("5.7.1");
    // Already available, so nothing is reset. Only the change from unavailable to available goes
    // back to 2.0.0.
    code.SetAvailable(true);
    EXPECT_EQ(code.ReplyAsStr(), "5.7.1");
    code.SetAvailable(false);
    EXPECT_EQ(code.ReplyAsStr(), "");
    // Becoming unavailable hides the text form but keeps the numbers.
    EXPECT_EQ(code.StatusClass(), 5u);
    code.SetAvailable(true);
    EXPECT_EQ(code.ReplyAsStr(), "2.0.0");
}

TEST(EnhancedCode, ReplyAsStrWritesAtMostThreeDigitsPerNumber) {
    TIdSMTPEnhancedCode code;
    code.SetAvailable(true);
    code.SetSubject(1234);
    // The first three digits are kept, not the last: 1234 is written as 123 and 56789 as 567.
    EXPECT_EQ(code.ReplyAsStr(), "2.123.0");
    code.SetStatusClass(4);
    code.SetDetails(56789);
    EXPECT_EQ(code.ReplyAsStr(), "4.123.567");
}

TEST(EnhancedCode, ReplyAsStrSetterTakesTheFirstWordOrRefusesTheText) {
    struct Case {
        std::string text;
        bool valid;
        bool available = false;
        // Rows with an invalid text leave these at their defaults; the loop moves on before
        // reading them.
        uint32_t statusClass = 0, subject = 0, details = 0;
    } cases[] = {
        {"5.7.1", true, true, 5, 7, 1},
        {"4.4.7 more words", true, true, 4, 4, 7},
        {"2.000.010", true, true, 2, 0, 10},
        {"", true, false, 4, 2, 1},
        {"   ", true, false, 4, 2, 1},
        {"6.0.0", false},
        {"2.0", false},
        {"2.x.0", false},
        {"2.0.0.1", false},
        {"2..1", false},
        {"2.1.", false},
        {" 2.0.0", false},
        {"2x.1.1", false},
        {"25.1.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TIdSMTPEnhancedCode::IsValidEnhancedCode(c.text), c.valid);
        TIdSMTPEnhancedCode code;
        // Gives the code known values first. An empty or blank text is valid and only makes the
        // code unavailable, so 4, 2 and 1 remain; a refused text leaves even the text form at
        // "4.2.1".
        code.SetReplyAsStr("4.2.1");
        if (!c.valid) {
            EXPECT_EQ(
                MessageOf<EIdSMTPReplyInvalidReplyString>([&] { code.SetReplyAsStr(c.text); }),
                "Invalid Reply String.");
            EXPECT_EQ(code.ReplyAsStr(), "4.2.1");
            continue;
        }
        code.SetReplyAsStr(c.text);
        EXPECT_EQ(code.Available(), c.available);
        EXPECT_EQ(code.StatusClass(), c.statusClass);
        EXPECT_EQ(code.Subject(), c.subject);
        EXPECT_EQ(code.Details(), c.details);
    }
}

TEST(EnhancedCode, AssignCopiesAllFourValues) {
    TIdSMTPEnhancedCode source;
    source.SetReplyAsStr("4.2.1");
    // An unavailable source shows that the numbers are copied directly: its text form is empty and
    // could not carry 4, 2 and 1 over.
    source.SetAvailable(false);
    TIdSMTPEnhancedCode target;
    target.SetReplyAsStr("5.7.1");
    target.Assign(source);
    EXPECT_FALSE(target.Available());
    EXPECT_EQ(target.StatusClass(), 4u);
    EXPECT_EQ(target.Subject(), 2u);
    EXPECT_EQ(target.Details(), 1u);
}

TEST(SMTPReplyParse, ReadsCodeTextAndEnhancedCode) {
    struct Case {
        StringList wire;
        std::string code;
        std::vector<std::string> text;
        std::string enhanced;
    } cases[] = {
        {{"250 OK"}, "250", {"OK"}, ""},
        {{"250-first", "250-second", "250 last"}, "250", {"first", "second", "last"}, ""},
        {{"", "  250 OK  "}, "250", {"OK"}, ""},
        {{"250"}, "250", {""}, ""},
        {{"250 "}, "250", {""}, ""},
        {{"550 5.7.1 Relaying denied"}, "550", {"Relaying denied"}, "5.7.1"},
        {{"250 2.0.0"}, "250", {""}, "2.0.0"},
        {{"250-2.1.0 Sender OK", "250 PIPELINING"}, "250", {"Sender OK", "PIPELINING"}, "2.1.0"},
        {{"250-2.1.0 a", "250 2.1.5 b"}, "250", {"a", "b"}, "2.1.5"},
        {{"250-mail.example.org", "250-PIPELINING", "250 AUTH LOGIN PLAIN"},
         "250",
         {"mail.example.org", "PIPELINING", "AUTH LOGIN PLAIN"},
         ""},
        {{"250  two spaces"}, "250", {"two spaces"}, ""},
        {{"550 6.0.0 no"}, "550", {"6.0.0 no"}, ""},
        {{"550 2.0 no"}, "550", {"2.0 no"}, ""},
        {{"550 2.x.0 no"}, "550", {"2.x.0 no"}, ""},
        {{"550 2.0.0.1 no"}, "550", {"2.0.0.1 no"}, ""},
        {{"550 2x.1.1 no"}, "550", {"2x.1.1 no"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire.CommaText());
        // A new reply for each row, since an enhanced code left from the row before would show up
        // in rows that expect none.
        TIdReplySMTP reply(nullptr);
        ReadReply(reply, c.wire);
        EXPECT_EQ(reply.Code(), c.code);
        EXPECT_EQ(reply.CodeValue(), std::stoi(c.code));
        EXPECT_EQ(Lines(reply.Text()), c.text);
        EXPECT_EQ(reply.EnhancedCode().ReplyAsStr(), c.enhanced);
    }
}

TEST(SMTPReplyParse, InvalidCodeRaisesAndLeavesTheReplyEmpty) {
    struct Case {
        StringList wire;
        const char* message;
    } cases[] = {
        {{"250x", "250 end"}, "Reply Code is not valid: 250x"},
        {{"2500 OK", "250 end"}, "Reply Code is not valid: 2500"},
        {{"099 low"}, "Reply Code is not valid: 099"},
        {{"OK! fine"}, "Reply Code is not valid: OK!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TIdReplySMTP reply(nullptr);
        // Fills the reply first, so the checks below show what a failed parse clears and what it
        // keeps.
        reply.ParseReplyLines({"250 2.1.5 earlier"});
        try {
            ReadReply(reply, c.wire);
            ADD_FAILURE() << "accepted";
        } catch (const EIdException& e) {
            // The exact class matters: a malformed reply is reported as a plain EIdException, not
            // as a reply error that would look like a refusal by the server.
            EXPECT_STREQ(e.ClassName(), "EIdException");
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(reply.Code(), "");
        EXPECT_TRUE(reply.Text().IsEmpty());
        EXPECT_FALSE(reply.HasReply());
        // Code and text are cleared, but the enhanced code of the earlier reply survives the
        // failure.
        EXPECT_EQ(reply.EnhancedCode().ReplyAsStr(), "2.1.5");
    }
}

TEST(SMTPReplyParse, EnhancedCodeCarriesOverUntilALineReplacesOrDropsIt) {
    TIdReplySMTP reply(nullptr);
    ReadReply(reply, {"250 2.1.5 Recipient OK"});
    // The first word, "Start", is not an enhanced code, so the line stays whole and 2.1.5 from the
    // previous reply is kept.
    ReadReply(reply, {"354 Start mail input"});
    EXPECT_EQ(reply.EnhancedCode().ReplyAsStr(), "2.1.5");
    EXPECT_EQ(Lines(reply.Text()), (std::vector<std::string>{"Start mail input"}));
    reply.Clear();
    EXPECT_EQ(reply.EnhancedCode().ReplyAsStr(), "2.1.5");
    ReadReply(reply, {"250 2.0.0 queued"});
    EXPECT_EQ(reply.EnhancedCode().ReplyAsStr(), "2.0.0");
    // A line with no text after its code drops the enhanced code, unlike a line of ordinary words.
    ReadReply(reply, {"221"});
    EXPECT_FALSE(reply.EnhancedCode().Available());
}

TEST(SMTPReplyError, CarriesCodeTextAndItsOwnEnhancedCode) {
    auto reply = std::make_unique<TIdReplySMTP>(nullptr);
    ReadReply(*reply, {"550 5.7.1 Relaying denied"});
    try {
        reply->RaiseAsError();
    } catch (const EIdSMTPReplyError& e) {
        // Parses another reply and then destroys the object while the exception is still in use;
        // the checks hold only if the exception has its own copies.
        reply->ParseReplyLines({"250 2.0.0 OK"});
        reply.reset();
        EXPECT_STREQ(e.ClassName(), "EIdSMTPReplyError");
        EXPECT_EQ(e.Message(), "Relaying denied\r\n");
        EXPECT_EQ(e.ReplyCode(), 550);
        EXPECT_TRUE(e.EnhancedCode().Available());
        EXPECT_EQ(e.EnhancedCode().ReplyAsStr(), "5.7.1");
        EXPECT_EQ(e.EnhancedCode().StatusClass(), 5u);
    }
}

TEST(SMTPReplyError, IsAnRfcReplyErrorAndCopiesTheEnhancedCodeAsText) {
    TIdReplySMTP reply(nullptr);
    reply.ParseReplyLines({"452-4.2.1 mailbox", "452 full"});
    // Set directly, the subject can exceed three digits. The exception receives the code in its
    // text form, where 1234 is cut to 123, so 123 is what it reports.
    reply.EnhancedCode().SetSubject(1234);
    try {
        reply.RaiseAsError();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_EQ(e.Message(), "mailbox\r\nfull\r\n");
        EXPECT_EQ(e.ReplyCode(), 452);
        const auto* smtp = dynamic_cast<const EIdSMTPReplyError*>(&e);
        ASSERT_NE(smtp, nullptr);
        EXPECT_EQ(smtp->EnhancedCode().Subject(), 123u);
    }
    // The bare code gives one empty text line, hence a message of just a line break, and drops the
    // 4.2.1 left from the reply before.
    reply.ParseReplyLines({"421"});
    try {
        reply.RaiseAsError();
    } catch (const EIdSMTPReplyError& e) {
        EXPECT_EQ(e.Message(), "\r\n");
        EXPECT_FALSE(e.EnhancedCode().Available());
    }
}

TEST(SMTPReplyError, OddClassWordsStayTextSoRefusalsAreStillRaisedAndCopied) {
    // A first part longer than one digit would give a class that can neither be written back
    // nor copied, turning the refusal into "Invalid Reply String.".
    for (const char* line : {"550 2x.1.1 denied", "550 25.1.1 denied", "550 5.7.1x denied"}) {
        SCOPED_TRACE(line);
        TIdReplySMTP reply(nullptr);
        reply.ParseReplyLines({line});
        TIdReplySMTP copy(nullptr);
        // The copy must succeed as well as the raise, since both take over the enhanced code.
        copy.Assign(reply);
        // Skips the three digits and the space: "550 2x.1.1 denied" must keep "2x.1.1 denied" as
        // its text, with the odd word still in it.
        EXPECT_EQ(copy.Text()[0], std::string(line).substr(4));
        EXPECT_EQ(MessageOf<EIdSMTPReplyError>([&] { reply.RaiseAsError(); }),
                  std::string(line).substr(4) + "\r\n");
    }
}

} // namespace
