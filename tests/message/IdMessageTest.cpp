/*
 * Checks how a message turns its fields, address lists and parts into a header block, and which
 * encoding it settles on. Tests built on the fixture fill the message, call Generate and compare
 * the lines in order; generating also writes results such as the content type and part transfers
 * back into the message. The boundary is shared by the whole program, so the fixture sets a known
 * one. The remaining tests look at random boundaries, defaults, setters that affect each other,
 * clearing, and the two handlers a program can install.
 */
#include "message/IdMessage.h"

#include <cctype>
#include <gtest/gtest.h>

#include "support/ReproducibleMessage.h"

#include "message/IdAttachmentFile.h"
#include "message/IdText.h"
#include "protocols/IdGlobalProtocols.h"

namespace {

using veltro::test::kBoundary;
using veltro::test::kDate;
using veltro::test::MakeReproducible;

std::vector<std::string> Lines(const StringList& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

/// A message whose header settings do not depend on the machine's locale, clock or
/// boundary: ISO-8859-1 with Q encoding, a fixed date, a known boundary.
class MessageTest : public ::testing::Test {
protected:
    MessageTest() { MakeReproducible(message); }

    /// The message the program builds: the sender's text as author name, one recipient,
    /// the body lines and one attachment.
    void BuildProgramMessage(const StringList& body) {
        message.SetBody(body);
        message.SetSubject("Monthly figures");
        message.From().SetText("John <john@example.org>");
        // SetText has just split the sender into name and address. This call then replaces the
        // name alone, so the full sender text appears as the name in front of the real address.
        message.From().SetName("John <john@example.org>");
        // The tests do not create this file: they only generate headers and never read the
        // attachment.
        message.MessageParts().Add<TIdAttachmentFile>("/data/report.pdf");
        message.Recipients().Add()->SetAddress("bob@example.org");
    }

    // Returns a copy, so a result stays valid when the message is generated again. The call
    // changes the message, so tests that call it twice build on what the first run left.
    std::vector<std::string> Generate() {
        message.GenerateHeaders();
        return Lines(message.LastGeneratedHeaders());
    }

    // Made with the library's own formatter to match the generated line. One test compares the
    // text with literal values as well, because a formatter error would otherwise appear on both
    // sides.
    const std::string date = "Date: " + FormatInternetDate(kDate);
    TIdMessage message;
};

TEST_F(MessageTest, ProgramMessageHeaderBlock) {
    BuildProgramMessage({"Hello,", "the figures are attached."});
    // The sender's name holds < and @, so it is quoted. Text plus one attachment needs a multipart
    // type, which brings in the boundary.
    EXPECT_EQ(Generate(), (std::vector<std::string>{
                              "From: \"John <john@example.org>\" <john@example.org>",
                              "Subject: Monthly figures",
                              "To: bob@example.org",
                              "Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"",
                              "MIME-Version: 1.0",
                              date,
                          }));
    EXPECT_TRUE(date.starts_with("Date: Mon, 14 Dec 2026 09:05:07 ")) << date;
    EXPECT_EQ(message.Encoding(), TIdMessageEncoding::meMIME);
    EXPECT_EQ(message.AttachmentEncoding(), "MIME");
    EXPECT_FALSE(message.IsSinglePartMime());
}

TEST_F(MessageTest, ProgramMessageWithBlankBodyIsSinglePartMime) {
    // Lines of nothing but spaces and tabs count as no body. The attachment is then the whole
    // content, so the block has no multipart Content-Type, though MIME-Version stays.
    for (const StringList& body : {StringList{}, StringList{" ", "\t", ""}}) {
        BuildProgramMessage(body);
        EXPECT_EQ(Generate(), (std::vector<std::string>{
                                  "From: \"John <john@example.org>\" <john@example.org>",
                                  "Subject: Monthly figures",
                                  "To: bob@example.org",
                                  "MIME-Version: 1.0",
                                  date,
                              }));
        EXPECT_TRUE(message.IsSinglePartMime());
        message.Clear();
        // The next round expects the fixed date again, so it is set anew after Clear.
        message.SetDate(kDate);
    }
}

TEST_F(MessageTest, PlainMessageOrderLeavesOutEmptyValues) {
    message.From().SetText("a@x.org");
    message.SetSubject("Hi");
    message.Recipients().Add()->SetAddress("b@y.org");
    // An author without a name gets the address as name, and the message keeps it, as the check of
    // From below shows. With no parts the message is plain text and has no MIME-Version line.
    EXPECT_EQ(Generate(), (std::vector<std::string>{"From: \"a@x.org\" <a@x.org>", "Subject: Hi",
                                                    "To: b@y.org", date}));
    EXPECT_EQ(message.Encoding(), TIdMessageEncoding::mePlainText);
    EXPECT_EQ(message.AttachmentEncoding(), "UUE");
    EXPECT_EQ(message.From().Name(), "a@x.org");

    // Now that both values are filled they take their places between To and the date.
    message.SetContentTransferEncoding("8bit");
    message.SetContentType("text/plain");
    EXPECT_EQ(Generate(),
              (std::vector<std::string>{"From: \"a@x.org\" <a@x.org>", "Subject: Hi", "To: b@y.org",
                                        "Content-Transfer-Encoding: 8bit",
                                        "Content-Type: text/plain", date}));
}

TEST_F(MessageTest, EveryFieldInItsPlace) {
    message.From().SetText("J\xF6rg <j@x.org>");
    // The literal is split because a hex escape takes in as many hex digits as follow, and e is
    // one: written together, \xDFe would be read as a single character.
    message.SetSubject("Gr\xFC\xDF"
                       "e");
    message.Recipients().SetListText("a@x.org, b@y.org");
    message.CCList().Add()->SetAddress("c@z.org");
    message.BccList().Add()->SetAddress("hidden@z.org");
    message.NewsGroups().Add("comp.mail");
    message.NewsGroups().Add("alt.test");
    message.Sender().SetText("Sender <s@x.org>");
    message.ReplyTo().Add()->SetAddress("r@x.org");
    message.SetOrganization("ACME");
    message.ReceiptRecipient().SetAddress("n@x.org");
    message.SetReferences("<r1@x> <r2@x>");
    message.SetPriority(TIdMessagePriority::mpHigh);
    message.ExtraHeaders().Add("X-Extra: 1");
    message.ExtraHeaders().Add("Subject: duplicate kept");
    message.SetInReplyTo("orig@x");
    // Text outside ASCII becomes an encoded word, and the Bcc list is left out unless asked for.
    // Extra headers follow as they are, even where they repeat a name, and In-Reply-To comes after
    // them with its brackets added.
    EXPECT_EQ(Generate(), (std::vector<std::string>{
                              "From: =?ISO-8859-1?Q?J=F6rg?= <j@x.org>",
                              "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=",
                              "To: a@x.org, b@y.org",
                              "Cc: c@z.org",
                              "Newsgroups: comp.mail,alt.test",
                              "Sender: Sender <s@x.org>",
                              "Reply-To: r@x.org",
                              "Organization: ACME",
                              "Disposition-Notification-To: n@x.org",
                              "References: <r1@x> <r2@x>",
                              date,
                              "X-Priority: 2",
                              "X-Extra: 1",
                              "Subject: duplicate kept",
                              "In-Reply-To: <orig@x>",
                          }));
    message.SetBccInHeader(true);
    message.SetPriority(TIdMessagePriority::mpLowest);
    std::vector<std::string> lines = Generate();
    // Bcc goes in after Cc at index 4 and pushes the later lines down by one, so X-Priority moves
    // from 11 to 12. The lowest priority is written as 5.
    EXPECT_EQ(lines[4], "Bcc: hidden@z.org");
    EXPECT_EQ(lines[12], "X-Priority: 5");
}

TEST_F(MessageTest, CopiedHeadersKeepTheirPlaceExceptBccAndNormalPriority) {
    message.Headers().Add("Received: from relay");
    message.Headers().Add("Bcc: hidden@z.org");
    message.Headers().Add("X-Priority: 1");
    message.Headers().Add("Message-ID: <m1@x>");
    message.Headers().Add("Subject: old");
    message.SetSubject("new");
    // Subject is replaced where it stood. The copied Bcc goes because Bcc output is off, and
    // X-Priority because the priority is normal. The copied Message-ID supplies the In-Reply-To
    // value, since none was set.
    EXPECT_EQ(Generate(), (std::vector<std::string>{"Received: from relay", "Message-ID: <m1@x>",
                                                    "Subject: new", date, "In-Reply-To: <m1@x>"}));
}

TEST_F(MessageTest, ContentTypeFollowsThePartCounts) {
    struct Case {
        int texts;
        int attachments;
        const char* contentType;
    };
    // One attachment is enough for mixed, and several texts without attachments are alternatives.
    const Case cases[] = {
        {1, 0, "text/plain"},
        {2, 0, "multipart/alternative"},
        {2, 1, "multipart/mixed"},
        {0, 2, "multipart/mixed"},
    };
    for (const auto& c : cases) {
        // Removes the parts of the previous row, which would otherwise be counted again.
        message.Clear();
        message.Body().Add("body");
        for (int i = 0; i < c.texts; ++i) {
            message.MessageParts().Add<TIdText>();
        }
        for (int i = 0; i < c.attachments; ++i) {
            message.MessageParts().Add<TIdAttachmentFile>("f");
        }
        message.GenerateHeaders();
        EXPECT_EQ(message.ContentType(), c.contentType);
        EXPECT_EQ(message.LastGeneratedHeaders().Value("Content-Type"),
                  std::string(c.contentType) + "; boundary=\"" + kBoundary + "\"");
    }
    message.Clear();
    message.Body().Add("body");
    message.MessageParts().Add<TIdText>();
    message.MessageParts().Add<TIdText>();
    // A type set by the caller is kept, although two texts alone would give multipart/alternative.
    // With a charset the header takes two lines, the second beginning with a tab.
    message.SetContentType("multipart/related");
    message.SetCharSet("utf-8");
    std::vector<std::string> lines = Generate();
    EXPECT_EQ(lines[0], "Content-Type: multipart/related;");
    EXPECT_EQ(lines[1], "\tcharset=\"utf-8\"; boundary=\"" + kBoundary + "\"");
    EXPECT_EQ(lines[2], "MIME-Version: 1.0");
}

TEST_F(MessageTest, PartTransfersOutsideTheKnownNamesAreReplaced) {
    auto* odd = message.MessageParts().Add<TIdAttachmentFile>("a");
    auto* known = message.MessageParts().Add<TIdAttachmentFile>("b");
    auto* unset = message.MessageParts().Add<TIdAttachmentFile>("c");
    odd->SetContentTransfer("x-odd");
    known->SetContentTransfer("Quoted-Printable");
    message.SetContentTransferEncoding("base64");
    message.GenerateHeaders();
    // Under MIME an unknown transfer name is replaced by base64, a known one keeps its spelling,
    // and an unset one stays empty. The value on the message itself is cleared.
    EXPECT_EQ(odd->ContentTransfer(), "base64");
    EXPECT_EQ(known->ContentTransfer(), "Quoted-Printable");
    EXPECT_EQ(unset->ContentTransfer(), "");
    EXPECT_EQ(message.ContentTransferEncoding(), "");

    message.SetEncoding(TIdMessageEncoding::mePlainText);
    // The first run overwrote this value, so it is set again. In a plain text message the
    // replacement is UUE, xxe is accepted, and the message's own transfer encoding survives.
    odd->SetContentTransfer("x-odd");
    known->SetContentTransfer("xxe");
    message.SetContentTransferEncoding("8bit");
    message.GenerateHeaders();
    EXPECT_EQ(odd->ContentTransfer(), "UUE");
    EXPECT_EQ(known->ContentTransfer(), "xxe");
    EXPECT_EQ(message.ContentTransferEncoding(), "8bit");
}

TEST_F(MessageTest, LineBreaksInValuesAreRejectedBeforeAnythingIsGenerated) {
    // Each entry brings a break in by a different route: plain fields, an address, a display name,
    // raw lines in either header list, and the content type.
    const std::vector<std::function<void(TIdMessage&)>> unsafe = {
        [](TIdMessage& m) { m.SetSubject("Hi\r\nBcc: victim@x.org"); },
        [](TIdMessage& m) { m.Recipients().Add()->SetAddress("b@y.org\r\nBcc: v@x.org"); },
        [](TIdMessage& m) { m.From().SetName("a\nb"); },
        [](TIdMessage& m) { m.SetReferences("<r@x>\r\n\r\nbody"); },
        [](TIdMessage& m) { m.ExtraHeaders().Add("X-Mailer: a\r\nBcc: v@x.org"); },
        [](TIdMessage& m) { m.Headers().Add("X-Old: a\nBcc: v@x.org"); },
        [](TIdMessage& m) { m.SetContentType("text/plain\r\nBcc: v@x.org"); },
    };
    for (std::size_t i = 0; i < unsafe.size(); ++i) {
        // Each value must cause the exception by itself, so the previous one is cleared first.
        message.Clear();
        message.Recipients().Add()->SetAddress("b@y.org");
        unsafe[i](message);
        EXPECT_THROW(message.GenerateHeaders(), EIdHeaderLineBreak) << i;
    }
    message.Clear();
    // SetValue refuses the break at once, while the Add calls above accept the raw line and the
    // error comes when headers are generated.
    EXPECT_THROW(message.ExtraHeaders().SetValue("X-Mailer", "agent\r\nBcc: v@x.org"),
                 EIdHeaderLineBreak);
}

TEST_F(MessageTest, TwoMessagesShareTheBoundary) {
    TIdMessage other;
    // The boundary belongs to the class and not to one message, so a change through one is seen by
    // the others.
    EXPECT_EQ(message.BoundaryString(), other.BoundaryString());
    EXPECT_EQ(TIdMessage::BoundaryString(), kBoundary);
}

TEST(MessageBoundary, NewBoundaryHas34LettersAndDigitsWithEqualsUnderscore) {
    // The result is random, so one run would prove little about the position of the =_ pair.
    for (int run = 0; run < 200; ++run) {
        const std::string boundary = TIdMIMEBoundaryStrings::NewBoundary();
        ASSERT_EQ(boundary.size(), 34u);
        const std::size_t at = boundary.find("=_");
        ASSERT_NE(at, std::string::npos) << boundary;
        EXPECT_GE(at, 0u);
        // The pair takes two of the 34 places, so its last possible start is 32. The other 32
        // places must hold letters or digits.
        EXPECT_LE(at, 32u);
        for (std::size_t i = 0; i < boundary.size(); ++i) {
            if (i != at && i != at + 1) {
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(boundary[i]))) << boundary;
            }
        }
    }
    std::string seen;
    for (int run = 0; run < 2000; ++run) {
        char c = TIdMessage::RandomBoundaryChar();
        ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
        if (seen.find(c) == std::string::npos) {
            seen += c;
        }
    }
    // There are 62 letters and digits. After 2000 draws an even choice has shown nearly all of
    // them, so 50 leaves ample room for chance while still catching a generator stuck in part of
    // the range.
    EXPECT_GT(seen.size(), 50u);
}

TEST(MessageBoundary, StackPushesAndPopsAtTheTop) {
    TIdMIMEBoundary stack;
    // An empty stack answers with neutral values and does not fail. The -1 is also what a boundary
    // at the top level carries, so Count is what tells the two apart.
    EXPECT_EQ(stack.Boundary(), "");
    EXPECT_EQ(stack.ParentPart(), -1);
    stack.Push("outer", -1);
    stack.Push("inner", 3);
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Boundary(), "inner");
    EXPECT_EQ(stack.ParentPart(), 3);
    stack.Pop();
    // Boundary and parent index are removed together, which keeps the two in step.
    EXPECT_EQ(stack.Boundary(), "outer");
    EXPECT_EQ(stack.ParentPart(), -1);
    stack.Clear();
    EXPECT_EQ(stack.Count(), 0);
}

TEST(Message, NewMessageDefaults) {
    TIdMessage message;
    EXPECT_EQ(message.AttachmentEncoding(), "MIME");
    EXPECT_EQ(message.Encoding(), TIdMessageEncoding::meDefault);
    EXPECT_EQ(message.Priority(), TIdMessagePriority::mpNormal);
    EXPECT_TRUE(message.UseNowForDate());
    // While the current time is in use, no date is stored.
    EXPECT_EQ(message.Date(), 0.0);
    EXPECT_TRUE(message.ConvertPreamble());
    EXPECT_FALSE(message.NoEncode());
    EXPECT_FALSE(message.NoDecode());
    EXPECT_FALSE(message.ExceptionOnBlockedAttachments());
    EXPECT_FALSE(message.BccInHeader());
    EXPECT_FALSE(message.IsSinglePartMime());
    // The author list starts empty; in the other tests an entry is there once From has been used.
    EXPECT_EQ(message.FromList().Count(), 0);
    EXPECT_EQ(message.MessageParts().Count(), 0);
    EXPECT_EQ(message.MessageParts().Owner(), &message);
    EXPECT_EQ(message.Recipients().Owner(), &message);
}

TEST(Message, UseNowForDateFollowsDate) {
    TIdMessage message;
    // Giving a date turns the use of the current time off. Turning it off again changes nothing,
    // turning it on clears the date, and turning it off after that stores the present moment.
    message.SetDate(45000.25);
    EXPECT_FALSE(message.UseNowForDate());
    message.SetUseNowForDate(false);
    EXPECT_EQ(message.Date(), 45000.25);
    message.SetUseNowForDate(true);
    EXPECT_EQ(message.Date(), 0.0);
    message.SetUseNowForDate(false);
    EXPECT_GT(message.Date(), 45000.0); // after 2023
    EXPECT_FALSE(message.UseNowForDate());
}

TEST(Message, IdentifiersAreKeptInAngleBrackets) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"abc", "<abc>"}, {"<abc>", "<abc>"}, {"<abc", "<abc>"}, {"abc>", "<abc>"}};
    for (const auto& [value, stored] : cases) {
        TIdMessage message;
        message.SetInReplyTo(value);
        message.SetMessageId(value);
        EXPECT_EQ(message.InReplyTo(), stored);
        EXPECT_EQ(message.MessageId(), stored);
    }
}

TEST(Message, EncodingSetsAttachmentEncoding) {
    TIdMessage message;
    message.SetEncoding(TIdMessageEncoding::mePlainText);
    EXPECT_EQ(message.AttachmentEncoding(), "UUE");
    message.SetEncoding(TIdMessageEncoding::meMIME);
    EXPECT_EQ(message.AttachmentEncoding(), "MIME");
    message.SetEncoding(TIdMessageEncoding::meDefault);
    // Setting meDefault selects UUE, although a new message, which also reports meDefault, starts
    // with MIME. The setter is therefore not a way back to the initial state.
    EXPECT_EQ(message.AttachmentEncoding(), "UUE");
}

TEST(Message, FromIsTheFirstAuthor) {
    TIdMessage message;
    message.From().SetText("John <j@x.org>");
    ASSERT_EQ(message.FromList().Count(), 1);
    TIdEMailAddressItem other;
    other.SetText("Ann <a@x.org>");
    // Overwrites the first entry and does not add a second, so the count stays at 1.
    message.SetFrom(other);
    EXPECT_EQ(message.FromList().Count(), 1);
    EXPECT_EQ(message.From().Text(), "Ann <a@x.org>");
}

TEST(Message, ClearHeaderKeepsInReplyToAndAttachmentEncoding) {
    TIdMessage message;
    message.SetInReplyTo("r@x");
    message.SetEncoding(TIdMessageEncoding::mePlainText);
    message.SetSubject("s");
    message.SetDate(1.0);
    message.Sender().SetText("S <s@x.org>");
    message.Headers().Add("X-A: 1");
    message.SetMessageId("m@x");
    message.Body().Add("body");
    message.MessageParts().Add<TIdText>();
    message.ClearHeader();
    EXPECT_EQ(message.InReplyTo(), "<r@x>");
    // The encoding goes back to its default without passing through the setter's choice of
    // attachment encoding, so UUE from before remains.
    EXPECT_EQ(message.AttachmentEncoding(), "UUE");
    EXPECT_EQ(message.Encoding(), TIdMessageEncoding::meDefault);
    EXPECT_EQ(message.Subject(), "");
    EXPECT_TRUE(message.UseNowForDate());
    EXPECT_EQ(message.Sender().Address(), "");
    EXPECT_EQ(message.Headers().Count(), 0);
    EXPECT_EQ(message.MessageId(), "");
    // Body and parts are not touched until ClearBody is called.
    EXPECT_EQ(message.Body().Count(), 1);
    EXPECT_EQ(message.MessageParts().Count(), 1);
    message.ClearBody();
    EXPECT_EQ(message.Body().Count(), 0);
    EXPECT_EQ(message.MessageParts().Count(), 0);
}

TEST(Message, IsBodyBlank) {
    // The whole body is looked at, so text after an empty first line counts, and a single period
    // is text as well.
    const std::pair<StringList, bool> cases[] = {
        {{}, true}, {{""}, true}, {{" \t", ""}, true}, {{"", "x"}, false}, {{"."}, false}};
    for (const auto& [body, blank] : cases) {
        TIdMessage message;
        message.SetBody(body);
        EXPECT_EQ(message.IsBodyBlank(), blank) << body.Text();
    }
}

TEST(Message, InitializeIsoLetsTheHandlerDecide) {
    TIdMessage message;
    message.OnInitializeISO = [](TTransfer& transfer, char& letter, std::string& charSet) {
        // The starting choice can depend on the machine, so the handler checks how the three
        // values fit together and not which ones they are: Q goes with ISO-8859-1 and B with the
        // other sets.
        EXPECT_EQ(transfer == TTransfer::iso2022jp, charSet == "ISO-2022-JP");
        EXPECT_EQ(letter, charSet == "ISO-8859-1" ? 'Q' : 'B');
        transfer = TTransfer::bit7;
        letter = '8';
        charSet = "X";
    };
    // These starting values differ from what the handler assigns, so the final checks can pass
    // only if its changes come back to the caller.
    TTransfer transfer = TTransfer::bit8;
    char letter = 'B';
    std::string charSet;
    message.InitializeIso(transfer, letter, charSet);
    EXPECT_EQ(transfer, TTransfer::bit7);
    EXPECT_EQ(letter, '8');
    EXPECT_EQ(charSet, "X");
}

TEST(Message, CreateAttachmentMakesAFileAttachmentUnlessTheHandlerGivesOne) {
    TIdMessage message;
    TIdAttachment* made = message.CreateAttachment({});
    EXPECT_NE(dynamic_cast<TIdAttachmentFile*>(made), nullptr);
    EXPECT_EQ(message.MessageParts().Count(), 1);
    message.OnCreateAttachment = [](TIdMessage& m, const StringList&, TIdAttachment*& a) {
        // The handler adds the part to the message itself and hands it back through the reference.
        // No default part is made in that case, so the count goes from 1 to 2 and not to 3.
        a = m.MessageParts().Add<TIdAttachmentFile>("given");
    };
    EXPECT_EQ(message.CreateAttachment({})->FileName(), "given");
    EXPECT_EQ(message.MessageParts().Count(), 2);
}

} // namespace
