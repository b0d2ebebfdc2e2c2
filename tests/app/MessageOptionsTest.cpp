/*
 * Checks the functions that turn send options into a message and refuse bad values early:
 * recipients, sender, HTML version, attachments, header values and Message-ID. The tests fill a
 * TSendOptions or a TIdMessage, call the function and then read the message back or compare the
 * text of the exception. Errors about an option begin with its key, such as /TO, so that the user
 * can tell which value to correct. Files come from a TempDir, and table cases build a fresh
 * message each time because recipients and parts would otherwise add up.
 */
#include "app/MessageOptions.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/stat.h>

#include "message/IdHeaderList.h"
#include "message/IdText.h"
#include "support/Raises.h"
#include "support/TempDir.h"

using veltro::test::TempDir;

namespace {

// Copies the addresses out in list order, so that a test can compare content, order and count in
// one step.
std::vector<std::string> Addresses(TIdEMailAddressList& list) {
    std::vector<std::string> addresses;
    for (int i = 0; i < list.Count(); ++i) {
        addresses.push_back(list.Items(i)->Address());
    }
    return addresses;
}

TEST(SplitAddressList, SplitsAtCommasOutsideQuotesBracketsAndComments) {
    struct Case {
        const char* value;
        std::vector<std::string> entries;
    };
    // Entries are returned untrimmed, so " b@y" keeps its space. Splitting never yields zero
    // entries: an empty value is one empty entry, and "a@x,,b@y," gives four, the last one empty.
    // The escaped quote in the fifth case does not close the quoted string, so the comma after it
    // does not split.
    const Case cases[] = {
        {"", {""}},
        {"a@x", {"a@x"}},
        {"a@x, b@y", {"a@x", " b@y"}},
        {"\"Doe, John\" <j@x>", {"\"Doe, John\" <j@x>"}},
        {"\"a\\\",b\" <a@x>,c@y", {"\"a\\\",b\" <a@x>", "c@y"}},
        {"<odd,one@x> (say, hi)", {"<odd,one@x> (say, hi)"}},
        {"a@x,,b@y,", {"a@x", "", "b@y", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitAddressList(c.value), c.entries) << c.value;
    }
}

TEST(SetRecipients, OneToAddressIsKeptAsTypedListsAreParsed) {
    TIdMessage message;
    TSendOptions options;
    // With a single entry /TO is not parsed: the whole text becomes the address and the name stays
    // empty. /CC and /BCC are parsed even when they hold one entry.
    options.To = "John <j@x.org>";
    options.Cc = "\"Doe, Jane\" <jane@x.org>, c@y.org";
    options.Bcc = "hidden@z.org";
    SetRecipients(message, options);
    EXPECT_EQ(Addresses(message.Recipients()), std::vector<std::string>{"John <j@x.org>"});
    EXPECT_EQ(message.Recipients().Items(0)->Name(), "");
    EXPECT_EQ(Addresses(message.CCList()), (std::vector<std::string>{"jane@x.org", "c@y.org"}));
    EXPECT_EQ(message.CCList().Items(0)->Name(), "Doe, Jane");
    EXPECT_EQ(Addresses(message.BccList()), std::vector<std::string>{"hidden@z.org"});

    TIdMessage listed;
    options = {};
    options.To = "a@x.org, Bea <b@y.org>,c@z.org";
    SetRecipients(listed, options);
    EXPECT_EQ(Addresses(listed.Recipients()),
              (std::vector<std::string>{"a@x.org", "b@y.org", "c@z.org"}));
    EXPECT_EQ(listed.CCList().Count(), 0);
    EXPECT_EQ(listed.BccList().Count(), 0);
}

TEST(SetRecipients, TwoThousandRecipientsAreTwoThousandItems) {
    std::string list;
    for (int i = 0; i < 2000; ++i) {
        list += (i ? ", r" : "r") + std::to_string(i) + "@example.org";
    }
    TIdMessage message;
    TSendOptions options;
    options.Bcc = list;
    SetRecipients(message, options);
    // The count is asserted first because the next line reads index 1999, the last of the 2000.
    ASSERT_EQ(message.BccList().Count(), 2000);
    EXPECT_EQ(message.BccList().Items(1999)->Address(), "r1999@example.org");
}

TEST(SetRecipients, UnusableValuesAreRefused) {
    struct Case {
        std::string to, cc, bcc, message;
    };
    const Case cases[] = {
        {"a@x.org,,b@y.org", "", "", "/TO: entry 2 of the list is empty."},
        {"a@x.org, b@y.org,", "", "", "/TO: entry 3 of the list is empty."},
        {"", "Friends: a@x.org, b@y.org;", "", "/CC: groups"},
        {"", "", "a@x.org, Nobody <>", "/BCC: entry 2 ( Nobody <>) holds no address."},
        {"bob@example.org" + std::string(80, '\v') + " xyz", "", "", "/TO: the address"},
        {"a@x.org, b\x01@y.org", "", "", "/TO: the address \"b\x01@y.org\" holds a control"},
        {std::string(65, 'l') + "@x.org", "", "",
         "/TO: the address \"" + std::string(65, 'l') +
             "@x.org\" has a local part of 65 octets; RFC 5321 allows 64."},
        {"", "a@x.org, " + std::string(64, 'l') + "@" + std::string(190, 'd'), "",
         "/CC: the address \"" + std::string(64, 'l') + "@" + std::string(190, 'd') +
             "\" is 255 octets; RFC 5321 allows 254 (a path of 256 with its angle brackets)."},
        {"", "", "J\xfcrgen <j\xfcrgen@example.org>",
         "/BCC: the address \"j\xfcrgen@example.org\" is not valid UTF-8."},
        {"bob@" + std::string(70, 'a') + "\xc3\xbc.test", "", "",
         "/TO: the domain of the address \"bob@" + std::string(70, 'a') +
             "\xc3\xbc.test\" has no ASCII form (IDNA): "},
    };
    for (const Case& c : cases) {
        TIdMessage message;
        TSendOptions options;
        options.To = c.to;
        options.Cc = c.cc;
        options.Bcc = c.bcc;
        // A fragment is searched for because some cases give only the start of the message, for
        // instance where the reason for the IDNA failure follows.
        EXPECT_NE(
            MessageOf<EInvalidOption>([&] { SetRecipients(message, options); }).find(c.message),
            std::string::npos)
            << c.to << c.cc << c.bcc;
    }
}

TEST(SetRecipients, AddressesUpToRfc5321sLimitsInUtf8AreTaken) {
    // 64 + 1 + 189 octets makes 254, exactly the longest address allowed.
    const std::string longest = std::string(64, 'l') + "@" + std::string(189, 'd');
    TIdMessage message;
    TSendOptions options;
    options.To = longest;
    // The UTF-8 domain must have an ASCII form to be accepted, but the list keeps the address as
    // typed.
    options.Cc = "j\xc3\xbcrgen@m\xc3\xbcller.test";
    SetRecipients(message, options);
    EXPECT_EQ(Addresses(message.Recipients()), std::vector<std::string>{longest});
    EXPECT_EQ(Addresses(message.CCList()),
              std::vector<std::string>{"j\xc3\xbcrgen@m\xc3\xbcller.test"});
}

TEST(CheckSenderAddress, AppliesTheSameLimitsNamingFrom) {
    TIdMessage message;
    message.From().SetText("Alice <" + std::string(65, 'a') + "@example.org>");
    EXPECT_EQ(MessageOf<EInvalidOption>([&] { CheckSenderAddress(message); }),
              "/FROM: the address \"" + std::string(65, 'a') +
                  "@example.org\" has a local part of 65 octets; RFC 5321 allows 64.");
    // An empty sender passes this check; an exception here would fail the test.
    message.From().SetText("");
    CheckSenderAddress(message);
}

TEST(AddHtmlVersion, TextThenHtmlInAnAlternativeBeforeTheAttachments) {
    TempDir dir;
    const std::string html = dir.WriteFile("a.html", "<p>Gr\xc3\xbc\xc3\x9f &amp; more</p>\n");
    struct Case {
        bool bodyGiven;
        std::vector<std::string> text;
    };
    // With bodyGiven the text part takes the message body. Without it the text is made from the
    // HTML and the body lines set below are discarded, so &amp; shows up as a plain ampersand.
    for (const Case& c :
         {Case{true, {"From the body"}}, Case{false, {"Gr\xc3\xbc\xc3\x9f & more"}}}) {
        TIdMessage message;
        message.Body().Add("From the body");
        AddHtmlVersion(message, html, c.bodyGiven, true);
        // The body has to be emptied, as its text now lives in a part and would otherwise be there
        // twice.
        EXPECT_TRUE(message.Body().IsEmpty());
        TIdMessageParts& parts = message.MessageParts();
        ASSERT_EQ(parts.Count(), 3);
        // Part 0 is the container, at the top level with parent -1, and the next two parts name it
        // by its index 0. Plain text comes before HTML because readers of multipart/alternative
        // prefer the last version they can show.
        EXPECT_EQ(parts[0]->ContentType(), "multipart/alternative");
        EXPECT_EQ(parts[0]->ParentPart(), -1);
        const auto* text = dynamic_cast<TIdText*>(parts[1]);
        const auto* markup = dynamic_cast<TIdText*>(parts[2]);
        // The casts give null for a part of another class, so this must stop the test before the
        // pointers are used.
        ASSERT_TRUE(text != nullptr && markup != nullptr);
        EXPECT_EQ(text->ParentPart(), 0);
        EXPECT_EQ(markup->ParentPart(), 0);
        EXPECT_EQ(markup->ContentType(), "text/html");
        EXPECT_EQ(std::vector<std::string>(text->Body().begin(), text->Body().end()), c.text);
        // Text() ends lines with CR LF, although the file was written with a bare LF.
        EXPECT_EQ(markup->Body().Text(), "<p>Gr\xc3\xbc\xc3\x9f &amp; more</p>\r\n");
    }
}

TEST(AddHtmlVersion, AFileThatIsNotTextIsRefused) {
    TempDir dir;
    const std::string latin1 = dir.WriteFile("latin1.html", "<p>Gr\xfc\xdf</p>");
    // The length is given because a plain literal would end at the NUL; the ten bytes include it.
    const std::string nul = dir.WriteFile("nul.html", std::string("<p>a\0b</p>", 10));
    EXPECT_EQ(MessageOf<EInvalidOption>([&] {
                  TIdMessage message;
                  AddHtmlVersion(message, latin1, true, true);
              }),
              "/HTML: the file \"" + latin1 +
                  "\" is not text in UTF-8, the character set of the message text.");
    EXPECT_EQ(MessageOf<EInvalidOption>([&] {
                  // The NUL is refused even with the last argument false, where the bytes need not
                  // be UTF-8.
                  TIdMessage message;
                  AddHtmlVersion(message, nul, true, false);
              }),
              "/HTML: the file \"" + nul + "\" is not text: it holds a NUL byte.");
    // Under another character set every byte is text.
    TIdMessage message;
    AddHtmlVersion(message, latin1, true, false);
    EXPECT_EQ(message.MessageParts().Count(), 3);
}

TEST(AddAttachFiles, EachFileIsCheckedBeforeConnecting) {
    TempDir dir;
    TIdMessage message;
    const std::string one = dir.WriteFile("one.txt", "1");
    const std::string two = dir.WriteFile("two.bin", "22");
    auto attachments = AddAttachFiles(message, {one, two});
    ASSERT_EQ(message.MessageParts().Count(), 2);
    EXPECT_EQ(attachments[1]->FileName(), "two.bin");
    // The returned objects control the parts: dropping them takes the attachments out of the
    // message again. A caller must therefore keep the result for as long as the message needs its
    // files.
    attachments.clear();
    EXPECT_EQ(message.MessageParts().Count(), 0);

    EXPECT_EQ(MessageOf<EInvalidOption>([&] {
                  // One usable file does not save the call; a single empty name refuses the whole
                  // list.
                  AddAttachFiles(message, {one, ""});
              }),
              "/ATTACH: no file name given.");
    const std::string missing = dir.File("missing.pdf");
    EXPECT_EQ(MessageOf<EFOpenError>([&] { AddAttachFiles(message, {missing}); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_NE(MessageOf<EFOpenError>([&] {
                  AddAttachFiles(message, {dir.Path()});
              }).find("Is a directory"),
              std::string::npos);
    // After the failed calls the message has no parts, not even for one.txt, which was listed
    // ahead of the empty name.
    EXPECT_EQ(message.MessageParts().Count(), 0);

    // A pipe is not opened by the check (that would block, or take data from its writer).
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(AddAttachFiles(message, {fifo}).size(), 1u);
}

TEST(CheckHeaderValues, LineBreaksAreFoundBeforeConnecting) {
    TempDir dir;
    // POSIX allows line breaks in file names, so an attachment can carry one towards the headers.
    const std::string broken = dir.WriteFile("a\r\nb.txt", "x");
    struct Case {
        std::function<void(TIdMessage&)> fill;
        bool refused;
    };
    const Case cases[] = {
        {[](TIdMessage& m) { m.SetSubject("Hi\r\nBcc: v@x.org"); }, true},
        {[](TIdMessage& m) { m.SetSubject("Hi\nthere"); }, true},
        {[](TIdMessage& m) { m.From().SetName("a\rb"); }, true},
        {[&](TIdMessage& m) { m.MessageParts().Add<TIdAttachmentFile>(broken); }, true},
        {[](TIdMessage& m) { m.SetSubject(std::string(60, 'a') + "\r\n\t" + "b"); }, false},
        {[](TIdMessage& m) { m.SetSubject("plain"); }, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TIdMessage message;
        message.Recipients().Add()->SetAddress("b@y.org");
        cases[i].fill(message);
        if (cases[i].refused) {
            EXPECT_THROW(CheckHeaderValues(message), EIdHeaderLineBreak) << i;
        } else {
            EXPECT_NO_THROW(CheckHeaderValues(message)) << i;
        }
    }
}

TEST(NewMessageId, RandomPartAtTheHostName) {
    // 26 characters from an alphabet of 32 carry up to 130 bits.
    const std::regex form("<[a-z2-7]{26}@mail\\.example\\.org>");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = NewMessageId("mail.example.org");
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so 50 entries mean that no id came twice.
    EXPECT_EQ(seen.size(), 50u);
    // An empty host name, or one with a space or an angle bracket that would break the id's form,
    // is replaced by localhost.
    EXPECT_TRUE(NewMessageId("").ends_with("@localhost>"));
    EXPECT_TRUE(NewMessageId("bad host>").ends_with("@localhost>"));
}

TEST(NewMessageId, IsWrittenAsTheLastHeader) {
    TIdMessage message;
    message.SetMessageId(NewMessageId("h.example"));
    message.GenerateHeaders();
    const TIdHeaderList& headers = message.LastGeneratedHeaders();
    // IndexOfName gives -1 for a missing header, so the value check below also guards against both
    // sides being -1 in an empty list.
    EXPECT_EQ(headers.IndexOfName("Message-ID"), headers.Count() - 1);
    EXPECT_EQ(headers.Value("Message-ID"), message.MessageId());
    EXPECT_EQ(headers.IndexOfName("In-Reply-To"), -1);
}

} // namespace
