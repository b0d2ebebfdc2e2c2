// The SMTP client against servers that misbehave: silent, stalled, slow, endless, resetting,
// or no longer reading. Every run ends, with the failure that tells what happened.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/IdExceptionCore.h"
#include "smtp/SmtpTestSupport.h"
#include "support/Elapsed.h"
#include "support/LoopbackSockets.h"

namespace veltro::test {
namespace {

// In the order the client sends them. The pipelined cases use the whole list as one batch, while
// UpToData picks the sender and recipient lines by index, so the order must stay.
const std::vector<std::string> kEnvelope = {"RSET", "MAIL FROM:<alice@example.org>",
                                            "RCPT TO:<bob@example.org>", "DATA"};

// How far the run goes. A Send case connects first, so its script needs the greeting and EHLO
// turns too.
enum class Step { Connect, Send };

struct FaultCase {
    const char* Name;
    std::vector<SmtpTurn> Turns;
    Step Run;
    /// Class and message of the failure that ends the run ("" when it must succeed).
    std::string ClassName;
    // Compared in full, including the CR LF that ends the text of a server's reply.
    std::string Message;
    /// The wait has a step time-out of its own (DATA, data, end of data).
    bool OwnStepTimeout = false;
    /// A message large enough to fill the buffers of a server that stops reading.
    bool LargeMessage = false;
    /// The time every reply other than DATA's and the end of data's must be complete in (0:
    /// none).
    int32_t WholeReplyMs = 0;
};

// GoogleTest prints the parameter of a failing test with this operator; without it the output
// would be a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.Name;
}

// A turn for a server without pipelining, where the client waits for the reply to each command
// before it sends the next.
SmtpTurn OneByOne(const std::string& command, const std::string& reply,
                  SmtpFault fault = SmtpFault::None) {
    return {{command}, reply, false, fault};
}

// The empty capability list makes EHLO answer with the single line "250 mx.test", so the client
// does not pipeline and a fault can be tied to one command.
std::vector<SmtpTurn> Plain(std::vector<SmtpTurn> rest) {
    std::vector<SmtpTurn> turns{GreetingTurn(), EhloTurn({})};
    turns.insert(turns.end(), rest.begin(), rest.end());
    return turns;
}

// The envelope is accepted, then data decides what happens at DATA. A fault in the reply to DATA
// needs no rest; a fault after the message puts the "." turn there.
std::vector<SmtpTurn> UpToData(SmtpTurn data, std::vector<SmtpTurn> rest = {}) {
    std::vector<SmtpTurn> turns =
        Plain({OneByOne("RSET", "250 ok\r\n"), OneByOne(kEnvelope[1], "250 ok\r\n"),
               OneByOne(kEnvelope[2], "250 ok\r\n"), data});
    turns.insert(turns.end(), rest.begin(), rest.end());
    return turns;
}

const char* const kTimeout = "EIdReadTimeout";

// EndlessReply repeats a 23-byte line and meets the limit of 1000 lines after some 23000 bytes.
// ReplyOfTooManyBytes repeats 16006 bytes, so it passes 1048576 bytes at its 66th line. The partly
// answered batch has replies for RSET and MAIL FROM, hence the time-out names RCPT TO. Slow
// replies succeed while no whole-reply time is set; the dripped greeting, 206 bytes long, fails
// because it gets 300 ms in total. The 552 sent before a reset must be reported in place of the
// socket error.
const FaultCase kCases[] = {
    {"NoGreeting",
     {{{}, "", false, SmtpFault::Stall}},
     Step::Connect,
     kTimeout,
     "Read Timeout while waiting for the greeting"},
    {"StallInsideMultiLineReply",
     {GreetingTurn(),
      {{"EHLO client.test"}, "250-mx.test\r\n250-PIPELINING\r\n", false, SmtpFault::Stall}},
     Step::Connect,
     kTimeout,
     "Read Timeout while waiting for the reply to EHLO"},
    {"ReplyLineWithoutSpaceAfterItsCode",
     {GreetingTurn(), {{"EHLO client.test"}, "250xmx.test\r\n", false, SmtpFault::Stall}},
     Step::Connect,
     kTimeout,
     "Read Timeout while waiting for the reply to EHLO"},
    {"SlowRepliesAreNoTimeout",
     {{{}, kGreeting, false, SmtpFault::Slow},
      {{"EHLO client.test"}, EhloReply({"PIPELINING"}), false, SmtpFault::Slow}},
     Step::Connect,
     "",
     ""},
    {"StallAfterData", UpToData(OneByOne("DATA", "", SmtpFault::Stall)), Step::Send, kTimeout,
     "Read Timeout while waiting for the reply to DATA", true},
    {"StallAfter354",
     UpToData(OneByOne("DATA", "354 go\r\n"), {OneByOne(".", "", SmtpFault::Stall)}), Step::Send,
     kTimeout, "Read Timeout while waiting for the reply to the end of the data", true},
    {"ServerStopsReadingDuringData",
     UpToData(OneByOne("DATA", "354 go\r\n", SmtpFault::StopReading)), Step::Send, kTimeout,
     "Read Timeout while waiting for the server to take the message", true, true},
    {"PipelinedBatchAnsweredInPart",
     {GreetingTurn(),
      EhloTurn({"PIPELINING"}),
      {kEnvelope, "250 reset\r\n250 sender ok\r\n", false, SmtpFault::Stall}},
     Step::Send,
     kTimeout,
     "Read Timeout while waiting for the reply to RCPT TO"},
    {"ServerAnswers421AndCloses",
     {{{}, "421 4.3.2 shutting down\r\n", true}},
     Step::Connect,
     "EIdSMTPReplyError",
     "shutting down\r\n"},
    {"GreetingDrippedPastItsWholeTime",
     {{{}, "220 " + std::string(200, 'x') + "\r\n", false, SmtpFault::Slow}},
     Step::Connect,
     kTimeout,
     "Read Timeout while waiting for the greeting",
     false,
     false,
     300},
    {"Ehlo421EndsTheSessionWithoutHelo",
     {GreetingTurn(), {{"EHLO client.test"}, "421 4.3.2 going down\r\n", true}},
     Step::Connect,
     "EIdSMTPReplyError",
     "going down\r\n"},
    {"Pipelined421EndsTheSession",
     {GreetingTurn(),
      EhloTurn({"PIPELINING"}),
      {kEnvelope, "250 reset\r\n421 4.3.2 going down\r\n", true}},
     Step::Send,
     "EIdSMTPReplyError",
     "going down\r\n"},
    {"RefusalDuringTheDataThenReset",
     UpToData(OneByOne("DATA", "354 go\r\n552 5.3.4 Message size exceeds fixed limit\r\n",
                       SmtpFault::Reset)),
     Step::Send, "EIdSMTPReplyError", "Message size exceeds fixed limit\r\n", false, true},
    {"ResetRightAfterConnect",
     {{{}, "", false, SmtpFault::Reset}},
     Step::Connect,
     "EIdSocketError",
     "Socket Error # 10054\r\nConnection reset by peer."},
    {"ResetWithUnreadBytesBuffered",
     {{{}, "220-mx.test\r\n220-and more", false, SmtpFault::Reset}},
     Step::Connect,
     "EIdSocketError",
     "Socket Error # 10054\r\nConnection reset by peer."},
    {"EndlessReply",
     {GreetingTurn(),
      {{"EHLO client.test"}, "250-a capability line\r\n", false, SmtpFault::Endless}},
     Step::Connect,
     "EIdException",
     "Reply too long: more than 1000 lines or 1048576 bytes"},
    {"EndlessBlankLinesBeforeTheGreeting",
     {{{}, "\r\n", false, SmtpFault::Endless}},
     Step::Connect,
     "EIdException",
     "Reply too long: more than 1000 lines or 1048576 bytes"},
    {"ReplyOfTooManyBytes",
     {GreetingTurn(),
      {{"EHLO client.test"}, "250-" + std::string(16000, 'x') + "\r\n", false, SmtpFault::Endless}},
     Step::Connect,
     "EIdException",
     "Reply too long: more than 1000 lines or 1048576 bytes"},
};

class SmtpFaults : public SmtpClientTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SmtpFaults, EndWithTheFailureThatTellsWhatHappened) {
    const FaultCase& c = GetParam();
    // Concerns just the cases that expect a socket error. The refusal followed by a reset expects
    // the server's reply instead, so it runs on every system.
    if (c.ClassName == "EIdSocketError" && !loopback::ReaderSeesEarlyReset()) {
        GTEST_SKIP() << "this system reports a reset before the first read as an orderly close";
    }
    // Has to come before the time-outs are set, because Serve itself sets the read time-out to
    // WaitMs and would overwrite the value chosen for the case.
    Serve(c.Turns);
    // A step with a time-out of its own must end by it, not by the long general one.
    client.SetReadTimeout(c.OwnStepTimeout ? ScriptedSmtpServer::WaitMs : 300);
    // The first three are the step time-outs for DATA, the data and its end; the last limits a
    // whole reply, with 0 for no limit. In an OwnStepTimeout case the general time-out is WaitMs,
    // so a step that ignored its 300 ms would fail the elapsed check at the end.
    client.SetStepTimeouts({300, 300, 300, c.WholeReplyMs});
    if (c.LargeMessage) {
        StringList body;
        // With its CR LF each line takes 80 bytes, so the body is about 8 MB. The client is then
        // still sending when the server stops reading or resets.
        for (int i = 0; i < 100000; ++i) {
            body.Add(std::string(78, 'x'));
        }
        message.SetBody(body);
    }
    const Clock::time_point start = Clock::now();
    // Both stay empty when nothing is thrown, which is what the case that must succeed expects.
    std::string className;
    std::string text;
    try {
        client.Connect();
        if (c.Run == Step::Send) {
            client.Send(message);
        }
    } catch (const Exception& e) {
        // The name of the class actually thrown, so a derived or base class of the expected one
        // does not pass, although the handler catches them through Exception.
        className = e.ClassName();
        text = e.Message();
    }
    EXPECT_EQ(className, c.ClassName);
    EXPECT_EQ(text, c.Message);
    // The right failure must also come in time: one that took WaitMs or longer would mean that a
    // short time-out or a limit had not worked.
    EXPECT_LT(MsSince(start), ScriptedSmtpServer::WaitMs);
    // Closes without QUIT, as the server may no longer answer. Unlike ExpectScriptPlayed, this
    // leaves the server's own errors unchecked.
    client.Disconnect(false);
}

INSTANTIATE_TEST_SUITE_P(Table, SmtpFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& testCase) {
                             // Becomes part of the test's name, so each Name must be unique in the
                             // table and made of letters, digits and underscores.
                             return std::string(testCase.param.Name);
                         });

} // namespace
} // namespace veltro::test
