// A prepared message: what decides its envelope, what is removed or added, how its lines are
// read, and what is refused before connecting.
#include "app/PreparedMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Raises.h"

namespace {

// Handed to each Load as the id to use when the text has no Message-ID field of its own.
constexpr const char* MessageId = "<id@client.test>";

// Copies the list into a vector, which can be compared with the expected lines in one step.
std::vector<std::string> Lines(const StringList& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

std::vector<std::string> Addresses(const TIdEMailAddressList& list) {
    std::vector<std::string> addresses;
    for (int i = 0; i < list.Count(); ++i) {
        addresses.push_back(list.Items(i)->Address());
    }
    return addresses;
}

// Loads from a string, so no file is needed; "in.eml" is just the name that error messages quote.
void Load(TIdMessage& message, const std::string& text, const TSendOptions& options = {}) {
    LoadPreparedMessage(message, text, "in.eml", options, MessageId);
}

TEST(PreparedMessage, TheHeadersGiveTheEnvelopeAndBccLeavesTheMessage) {
    TIdMessage message;
    // The Bcc field is folded: its second line starts with a space and belongs to it. Both lines
    // must leave the headers, or erin's address would reach the other recipients, while the Cc
    // field right after them has to stay.
    Load(message, "From: Alice <alice@example.org>\n"
                  "To: bob@example.org, \"Doe, Carl\" <carl@example.org>\n"
                  "Bcc: dora@example.org,\n"
                  " erin@example.org\n"
                  "Cc: frank@example.org\n"
                  "Date: Tue, 15 Dec 2026 10:00:00 +0000\n"
                  "Message-ID: <given@example.org>\n"
                  "Subject: figures\n"
                  "\n"
                  ".a line with a dot\n"
                  "\n"
                  "last line without an end");
    EXPECT_TRUE(message.NoEncode());
    EXPECT_EQ(message.From().Address(), "alice@example.org");
    EXPECT_EQ(Addresses(message.Recipients()),
              (std::vector<std::string>{"bob@example.org", "carl@example.org"}));
    EXPECT_EQ(Addresses(message.CCList()), std::vector<std::string>{"frank@example.org"});
    EXPECT_EQ(Addresses(message.BccList()),
              (std::vector<std::string>{"dora@example.org", "erin@example.org"}));
    // The remaining fields keep their text and order. Since Date and Message-ID are present,
    // neither is added and the id passed by Load goes unused.
    EXPECT_EQ(
        Lines(message.Headers()),
        (std::vector<std::string>{"From: Alice <alice@example.org>",
                                  "To: bob@example.org, \"Doe, Carl\" <carl@example.org>",
                                  "Cc: frank@example.org", "Date: Tue, 15 Dec 2026 10:00:00 +0000",
                                  "Message-ID: <given@example.org>", "Subject: figures"}));
    // The leading dot is not doubled at this stage, the blank line that ends the headers is not
    // part of the body, and a last line without a line break still counts.
    EXPECT_EQ(Lines(message.Body()),
              (std::vector<std::string>{".a line with a dot", "", "last line without an end"}));
}

TEST(PreparedMessage, OptionsWinOverTheHeadersAndMissingFieldsAreAdded) {
    TSendOptions options;
    // These options change the envelope only; the From and To fields below are still sent as
    // written.
    options.From = "bounces@example.org";
    options.Bcc = "archive@example.org";
    TIdMessage message;
    Load(message, "From: alice@example.org\r\nTo: bob@example.org\r\n\r\nHello\r\n", options);
    EXPECT_EQ(message.From().Address(), "bounces@example.org");
    // A single recipient option replaces the recipients from all header fields, so with /BCC given
    // bob stays in the To field but gets no copy.
    EXPECT_EQ(Addresses(message.Recipients()), std::vector<std::string>{});
    EXPECT_EQ(Addresses(message.BccList()), std::vector<std::string>{"archive@example.org"});
    const std::vector<std::string> headers = Lines(message.Headers());
    // Two given fields and two added ones. The size is asserted before the entries are read by
    // index.
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0], "From: alice@example.org");
    EXPECT_EQ(headers[1], "To: bob@example.org");
    // The added date depends on the time of the run, so only the field name can be checked.
    EXPECT_TRUE(headers[2].starts_with("Date: ")) << headers[2];
    EXPECT_EQ(headers[3], std::string("Message-ID: ") + MessageId);
    EXPECT_EQ(Lines(message.Body()), std::vector<std::string>{"Hello"});
}

TEST(PreparedMessage, WhatCannotBeSentIsRefusedNamingTheMessage) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "/MESSAGE: \"in.eml\" is not a mail message: line 1 is not a header field "
             "(\"Name: value\")."},
        {"Hello Bob,\n\nthe figures.\n", "/MESSAGE: \"in.eml\" is not a mail message: line 1 is "
                                         "not a header field (\"Name: value\")."},
        {"\nFrom: a@example.org\n", "/MESSAGE: \"in.eml\" is not a mail message: line 1 is not a "
                                    "header field (\"Name: value\")."},
        {"From: a@example.org\nno colon here\n\nbody\n",
         "/MESSAGE: \"in.eml\" is not a mail message: line 2 is not a header field (\"Name: "
         "value\")."},
        {"To: b@example.org\n\nbody\n",
         "/MESSAGE: \"in.eml\" has no From: field with an address, and no /FROM gives the "
         "sender."},
        {"From: a@example.org\nSubject: x\n\nbody\n",
         "/MESSAGE: \"in.eml\" has no recipient: its To:, Cc: and Bcc: fields hold no address, "
         "and no /TO, /CC or /BCC is given."},
        {"From: a@example.org\nTo: undisclosed-recipients:;\n\nbody\n",
         "/MESSAGE: \"in.eml\" has no recipient: its To:, Cc: and Bcc: fields hold no address, "
         "and no /TO, /CC or /BCC is given."},
        {"From: a@example.org\nTo: " + std::string(65, 'b') + "@example.org\n\nbody\n",
         "/MESSAGE: the To: field: the address \"" + std::string(65, 'b') +
             "@example.org\" has a local part of 65 octets; RFC 5321 allows 64."},
    };
    for (const Case& c : cases) {
        TIdMessage message;
        // The whole message is compared, and each case loads into a new TIdMessage so that nothing
        // is left over from the case before.
        EXPECT_EQ(MessageOf<EInvalidOption>([&] { Load(message, c.text); }), c.message) << c.text;
    }
}

TEST(PreparedMessage, OptionsThatComposeAMessageCannotComeWithIt) {
    // Pointers to members let one loop set a different option each time, paired with the key that
    // the refusal must name.
    const std::pair<std::string TSendOptions::*, std::string> composing[] = {
        {&TSendOptions::Body, "/BODY"},
        {&TSendOptions::Atta, "/ATTA"},
        {&TSendOptions::Subject, "/SUBJECT"},
        {&TSendOptions::Html, "/HTML"}};
    for (const auto& [field, key] : composing) {
        TSendOptions options;
        options.Message = "in.eml";
        // Any text will do, as being set at all is what conflicts with /MESSAGE.
        options.*field = "x";
        EXPECT_EQ(MessageOf<EInvalidOption>([&] { CheckPreparedMessageOptions(options); }),
                  "/MESSAGE sends a prepared message as it stands; it cannot be combined with " +
                      key + ", which composes one.");
    }
    TSendOptions options;
    options.Message = "-";
    // Attach is a list rather than a string, so it does not fit the table above and is tried
    // separately.
    options.Attach = {"a.pdf"};
    EXPECT_EQ(MessageOf<EInvalidOption>([&] { CheckPreparedMessageOptions(options); }),
              "/MESSAGE sends a prepared message as it stands; it cannot be combined with "
              "/ATTACH, which composes one.");
    // Cleared first, because the attachment alone would still cause a refusal and hide the check
    // on standard input.
    options.Attach.clear();
    options.PassFile = "-";
    EXPECT_EQ(MessageOf<EInvalidOption>([&] { CheckPreparedMessageOptions(options); }),
              "/MESSAGE[-] and /PASSFILE[-] cannot both read standard input.");
    // A password from a named file leaves standard input to the message, so "-" for /MESSAGE is
    // then allowed.
    options.PassFile = "pass.txt";
    EXPECT_NO_THROW(CheckPreparedMessageOptions(options));
}

} // namespace
