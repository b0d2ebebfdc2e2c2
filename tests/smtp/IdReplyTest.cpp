/*
 * Pins down how a mail server reply is filled, checked, copied and written back. CollectReplyLines
 * reads the lines of one reply from a scripted source, ParseReplyLines splits such lines into a
 * code and text, and FormatReplyLines turns them into lines again; SetCode and Assign guard or
 * carry the code. The cases drive one base interface through the RFC reply, the SMTP reply with
 * its enhanced code, and a stub without a wire format, because the three differ in how strictly
 * they take a code.
 */
#include "smtp/IdReply.h"

#include <gtest/gtest.h>

#include "net/IdExceptionCore.h"
#include "smtp/IdReplyRFC.h"
#include "smtp/IdReplySMTP.h"
#include "support/Raises.h"
#include "support/ScriptedLines.h"

namespace {

/// A reply of the base class alone: any code, no wire format.
class PlainReply : public TIdReply {
public:
    using TIdReply::TIdReply;
    void ParseReplyLines(const StringList&) override {}
    // Being [[noreturn]], it has to leave by an exception; the text is fixed and ignores whatever
    // code and lines are stored.
    [[noreturn]] void RaiseAsError() const override { throw EIdReplyError("plain"); }
};

// Copies the list into a standard vector, so that gtest can compare it with a braced literal and
// print both sides on a mismatch.
std::vector<std::string> Lines(const StringList& list) {
    return {list.begin(), list.end()};
}

TEST(ReplyCode, SetterAcceptsEmptyOrThreeDigitCodesOnly) {
    struct Case {
        // Three blanks pass as well as the empty string. "$FA" has the right length but not three
        // digits, and "-250" and "+250" are refused although they read as numbers.
        std::string code;
        bool valid;
    } cases[] = {{"250", true},   {"100", true},   {"999", true},   {"", true},
                 {"   ", true},   {"99", false},   {"1000", false}, {"25a", false},
                 {"250x", false}, {"-250", false}, {"+250", false}, {"$FA", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TIdReplyRFC reply(nullptr);
        // Starts from a known code so that a refused one can be seen to leave it alone: after
        // SetCode("99") throws, Code() is still "421".
        reply.SetCode("421");
        if (c.valid) {
            reply.SetCode(c.code);
            // The code is stored as given, so three blanks stay three blanks and do not turn into
            // "".
            EXPECT_EQ(reply.Code(), c.code);
        } else {
            EXPECT_EQ(MessageOf<EIdException>([&] { reply.SetCode(c.code); }),
                      "Reply Code is not valid: " + c.code);
            EXPECT_EQ(reply.Code(), "421");
        }
    }
}

TEST(ReplyCode, BaseReplyStoresAnyCodeAndValuesNonNumbersAsZero) {
    PlainReply reply(nullptr);
    reply.SetCode("abc");
    EXPECT_EQ(reply.Code(), "abc");
    EXPECT_EQ(reply.CodeValue(), 0);
    // Any stored code counts as a reply, even one whose value is 0; the numeric value is no test
    // for an empty reply.
    EXPECT_TRUE(reply.HasReply());
    reply.SetCode("250");
    EXPECT_EQ(reply.CodeValue(), 250);
    reply.Clear();
    EXPECT_FALSE(reply.HasReply());
}

TEST(ReplyCode, CodeAlreadyHeldByAnotherReplyOfTheCollectionIsRefused) {
    TIdReplies replies;
    TIdReply* first = replies.Add<TIdReplyRFC>();
    TIdReply* second = replies.Add<TIdReplyRFC>();
    first->SetCode("250");
    // Setting the code a reply already holds must not raise, so the search for duplicates has to
    // leave out the reply itself.
    first->SetCode("250");
    EXPECT_EQ(MessageOf<EIdException>([&] { second->SetCode("250"); }),
              "Reply already exists for 250");
    EXPECT_EQ(second->Code(), "");
    second->SetCode("");
    second->SetCode("251");
    // Deleting a member also takes it out of the collection: the count drops from 2 to 1 and "250"
    // becomes free for the other reply.
    delete first;
    ASSERT_EQ(replies.Count(), 1);
    second->SetCode("250");
    EXPECT_EQ(second->Code(), "250");
}

TEST(ReplyCode, StandardTextsAreKeptAsGiven) {
    TIdReplies standard;
    TIdReplyRFC reply(nullptr, &standard);
    // The second argument is kept by address and serves only as a reference: the reply does not
    // join that collection, whose count stays 0.
    EXPECT_EQ(reply.StandardTexts(), &standard);
    EXPECT_EQ(reply.Collection(), nullptr);
    EXPECT_EQ(standard.Count(), 0);
}

TEST(ReplyState, HasReplyDisplayNameAndSetCodeAndText) {
    TIdReplyRFC reply(nullptr);
    EXPECT_FALSE(reply.HasReply());
    // Text() hands out the reply's own list, so adding to it changes the reply. Text without a
    // code is enough for HasReply.
    reply.Text().Add("text only");
    EXPECT_TRUE(reply.HasReply());
    // The name is the code, a blank and the first text line. With an empty code the blank stays in
    // front, while a reply without text, such as 354 below, gets no trailing blank.
    EXPECT_EQ(reply.DisplayName(), " text only");

    // The text is split at its line breaks and replaces the earlier lines, so "text only" is gone
    // afterwards.
    reply.SetCodeAndText(250, "OK\r\nmore");
    EXPECT_EQ(reply.Code(), "250");
    EXPECT_EQ(Lines(reply.Text()), (std::vector<std::string>{"OK", "more"}));
    EXPECT_EQ(reply.DisplayName(), "250 OK");
    reply.SetCodeAndText("354", "");
    EXPECT_EQ(reply.DisplayName(), "354");
    EXPECT_TRUE(reply.HasReply());
    // A number is not padded: 42 is refused rather than stored as "042".
    EXPECT_THROW(reply.SetCodeAndText(42, "x"), EIdException);
}

// A line ends the reply when its fourth character is a space or missing, so "250 OK" and "250" end
// it while "250-a", "250x" and "2500 OK" continue it. Blank lines are skipped, and blanks trimmed,
// only up to the first real line; after that an empty line is a short line and ends the reply.
TEST(ReplyReading, CollectsOneReplyFromALineSource) {
    struct Case {
        const char* name;
        StringList wire;
        // How many lines were taken from the source. It proves that the reader stops in time and
        // leaves "221 next" for the following reply.
        int consumed;
        std::vector<std::string> lines;
    } cases[] = {
        {"single line", {"250 OK", "221 next"}, 1, {"250 OK"}},
        {"continuation by fourth character",
         {"250-first", "250-second", "250 last", "221 next"},
         3,
         {"250-first", "250-second", "250 last"}},
        {"blank lines skipped and first line trimmed", {"", "  \t", " 250 OK \r"}, 3, {"250 OK"}},
        {"later lines untrimmed", {"250-a", "250 b  "}, 2, {"250-a", "250 b  "}},
        {"short later line ends the reply", {"250-a", "", "250 b"}, 2, {"250-a", ""}},
        {"code alone", {"250", "x"}, 1, {"250"}},
        {"fourth character not a space continues",
         {"250x", "2500 OK", "250 end"},
         3,
         {"250x", "2500 OK", "250 end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIdReplyRFC reply(nullptr);
        ScriptedLines source(c.wire);
        // The source goes in by std::ref because Consumed() is read afterwards; a copied callable
        // would do its counting in the copy.
        EXPECT_EQ(Lines(reply.CollectReplyLines(std::ref(source))), c.lines);
        EXPECT_EQ(source.Consumed(), c.consumed);
    }
}

TEST(ReplyReading, UnfinishedReplyKeepsReadingUntilTheSourceFails) {
    TIdReplySMTP reply(nullptr);
    // "250x" asks for another line and the script has none, so the source's own exception must
    // come through instead of a partial reply.
    ScriptedLines source(StringList{"250x"});
    EXPECT_THROW(reply.CollectReplyLines(std::ref(source)), EIdConnClosedGracefully);
}

TEST(ReplyReading, IsBoundedInLinesAndBytes) {
    const std::string tooLong = "Reply too long: more than 1000 lines or 1048576 bytes";
    // Builds the given number of continued lines plus "250 end", so lines(999, ...) is exactly the
    // limit of 1000 and lines(1000, ...) is one over.
    const auto lines = [](int continued, const std::string& text) {
        StringList list;
        for (int i = 0; i < continued; ++i) {
            list.Add("250-" + text);
        }
        list.Add("250 end");
        return list;
    };
    struct Case {
        const char* name;
        StringList lines;
        std::string failure; // "" when the reply is taken
    };
    const Case cases[] = {
        {"1000 lines", lines(999, "x"), ""},
        {"1001 lines", lines(1000, "x"), tooLong},
        {"blank lines before the reply count",
         [] {
             StringList list;
             for (int i = 0; i < 1000; ++i) {
                 // Skipped lines use up the allowance too: 1000 blanks and one reply line make
                 // 1001. Otherwise a source of nothing but blank lines would keep the reader busy
                 // without end.
                 list.Add("");
             }
             list.Add("250 ok");
             return list;
         }(),
         tooLong},
        {"1 MiB", lines(63, std::string(16384 - 4, 'x')), ""},
        {"more than 1 MiB", lines(64, std::string(16384 - 4, 'x')), tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIdReplySMTP reply(nullptr);
        ScriptedLines source(c.lines);
        if (c.failure.empty()) {
            EXPECT_EQ(reply.CollectReplyLines(std::ref(source)).Count(), c.lines.Count());
        } else {
            EXPECT_EQ(MessageOf<EIdException>([&] { reply.CollectReplyLines(std::ref(source)); }),
                      c.failure);
        }
    }
}

TEST(ReplyRFC, ParsesCodeFromFirstThreeCharactersAndTextFromTheFifth) {
    TIdReplyRFC reply(nullptr);
    // The code comes from the first line alone, so the differing 251 raises nothing. Lines too
    // short to hold text give an empty entry instead of being dropped, which keeps four texts for
    // four lines.
    reply.ParseReplyLines({"250-first", "251 second", "25", "250 "});
    EXPECT_EQ(reply.Code(), "250");
    EXPECT_EQ(Lines(reply.Text()), (std::vector<std::string>{"first", "second", "", ""}));
    // An empty list is no error: it wipes the code and text of the previous parse.
    reply.ParseReplyLines({});
    EXPECT_FALSE(reply.HasReply());
    EXPECT_EQ(MessageOf<EIdException>([&] { reply.ParseReplyLines({"abc"}); }),
              "Reply Code is not valid: abc");
}

TEST(ReplyRFC, RaisesItsTextWithItsCode) {
    TIdReplyRFC reply(nullptr);
    reply.ParseReplyLines({"554-no", "554 service"});
    try {
        reply.RaiseAsError();
    } catch (const EIdReplyRFCError& e) {
        EXPECT_STREQ(e.ClassName(), "EIdReplyRFCError");
        EXPECT_EQ(e.ReplyCode(), 554);
        // Every text line ends in CR LF, the last one included. The code is not in the message and
        // travels in ReplyCode().
        EXPECT_EQ(e.Message(), "no\r\nservice\r\n");
    }
    reply.Clear();
    // Even an empty reply raises, with an empty message, since the call cannot return.
    EXPECT_EQ(MessageOf<EIdReplyRFCError>([&] { reply.RaiseAsError(); }), "");
}

// The enhanced code stands between the code and the text on each line, and follows the code even
// without text. When the code is empty, neither is written and the text lines go out bare.
TEST(ReplyFormat, WritesTheReplyAsAServerWould) {
    struct Case {
        const char* name;
        std::string code;
        std::vector<std::string> text;
        const char* enhanced;
        std::vector<std::string> rfc;
        std::vector<std::string> smtp;
    } cases[] = {
        {"several lines",
         "250",
         {"a", "b", "c"},
         "2.0.0",
         {"250-a", "250-b", "250 c"},
         {"250-2.0.0 a", "250-2.0.0 b", "250 2.0.0 c"}},
        {"no text", "250", {}, "2.1.5", {"250"}, {"250 2.1.5"}},
        {"no code", "", {"x", "y"}, "5.0.0", {"x", "y"}, {"x", "y"}},
        {"nothing", "", {}, "5.0.0", {}, {}},
        {"no enhanced code", "221", {"bye"}, "", {"221 bye"}, {"221 bye"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringList text;
        for (const std::string& line : c.text) {
            text.Add(line);
        }
        TIdReplyRFC rfc(nullptr);
        TIdReplySMTP smtp(nullptr);
        // Both kinds are filled through the base class to give them the same input; the casts give
        // the braced list one element type.
        for (TIdReply* reply : {static_cast<TIdReply*>(&rfc), static_cast<TIdReply*>(&smtp)}) {
            reply->SetCode(c.code);
            reply->SetText(text);
        }
        smtp.EnhancedCode().SetReplyAsStr(c.enhanced);
        EXPECT_EQ(Lines(rfc.FormatReplyLines()), c.rfc);
        // Formatting a second time must give the same lines, which shows that it does not write
        // prefixes into the stored text.
        EXPECT_EQ(Lines(rfc.FormatReplyLines()), c.rfc);
        EXPECT_EQ(Lines(smtp.FormatReplyLines()), c.smtp);
    }
}

TEST(ReplyFormat, SmtpReplyParsesBackFromItsFormattedLines) {
    TIdReplySMTP source(nullptr);
    // The middle line has no enhanced code of its own and begins with blanks. Formatting puts
    // 2.1.0 on all three lines, so parsing has to take it off again for the texts to match.
    source.ParseReplyLines({"250-2.1.0 sender", "250-  spaced", "250 2.1.0 last"});
    TIdReplySMTP copy(nullptr);
    copy.ParseReplyLines(source.FormatReplyLines());
    EXPECT_EQ(copy.Code(), "250");
    EXPECT_EQ(Lines(copy.Text()), Lines(source.Text()));
    EXPECT_EQ(copy.EnhancedCode().ReplyAsStr(), "2.1.0");
}

TEST(ReplyFactory, MakesFreeStandingRepliesOfTheGivenClass) {
    TIdReplyClass replyClass = &NewReply<TIdReplySMTP>;
    // The caller owns the result through the unique_ptr; the reply belongs to no collection that
    // could delete it as well.
    std::unique_ptr<TIdReply> reply = replyClass();
    EXPECT_NE(dynamic_cast<TIdReplySMTP*>(reply.get()), nullptr);
    EXPECT_EQ(reply->Collection(), nullptr);
    EXPECT_EQ(reply->StandardTexts(), nullptr);
    EXPECT_EQ(dynamic_cast<TIdReplySMTP*>(NewReply<TIdReplyRFC>().get()), nullptr);
}

TEST(ReplyAssign, SmtpIntoSmtpCopiesEverythingThroughTheValidatingSetter) {
    TIdReplySMTP source(nullptr);
    source.ParseReplyLines({"550-5.7.1 Relaying", "550 denied"});
    TIdReplySMTP target(nullptr);
    target.Assign(source);
    EXPECT_EQ(target.Code(), "550");
    EXPECT_EQ(Lines(target.Text()), (std::vector<std::string>{"Relaying", "denied"}));
    EXPECT_EQ(target.EnhancedCode().ReplyAsStr(), "5.7.1");
    // Changing the source after the copy shows that the target holds its own text and enhanced
    // code.
    source.EnhancedCode().SetReplyAsStr("4.4.7");
    source.Text().Clear();
    EXPECT_EQ(target.EnhancedCode().ReplyAsStr(), "5.7.1");
    EXPECT_EQ(target.Text().Count(), 2);

    TIdReplies replies;
    replies.Add<TIdReplySMTP>()->SetCode("550");
    TIdReply* member = replies.Add<TIdReplySMTP>();
    // The source still has code 550, which the first member holds, so the throw proves that this
    // copy goes through the duplicate check of SetCode.
    EXPECT_THROW(member->Assign(source), EIdException);
}

TEST(ReplyAssign, RfcTargetsTakeTheDecimalCodeUnvalidated) {
    TIdReplySMTP smtpSource(nullptr);
    smtpSource.ParseReplyLines({"550 5.7.1 denied"});
    TIdReplyRFC rfcSource(nullptr);
    rfcSource.ParseReplyLines({"451 later"});

    TIdReplies replies;
    // Both codes are taken before the copies, so SetCode would refuse them. Assign between the RFC
    // and SMTP kinds still succeeds, which leaves two members with the same code.
    replies.Add<TIdReplyRFC>()->SetCode("550");
    replies.Add<TIdReplySMTP>()->SetCode("451");
    TIdReply* rfcTarget = replies.Add<TIdReplyRFC>();
    auto* smtpTarget = replies.Add<TIdReplySMTP>();
    smtpTarget->EnhancedCode().SetReplyAsStr("2.0.0");

    rfcTarget->Assign(smtpSource);
    EXPECT_EQ(rfcTarget->Code(), "550");
    EXPECT_EQ(Lines(rfcTarget->Text()), (std::vector<std::string>{"denied"}));
    smtpTarget->Assign(rfcSource);
    EXPECT_EQ(smtpTarget->Code(), "451");
    EXPECT_EQ(Lines(smtpTarget->Text()), (std::vector<std::string>{"later"}));
    // An RFC source has no enhanced code to give, so the target keeps the one it had.
    EXPECT_EQ(smtpTarget->EnhancedCode().ReplyAsStr(), "2.0.0");
}

TEST(ReplyAssign, BaseClassTargetIsClearedAndValidated) {
    TIdReplyRFC source(nullptr);
    source.ParseReplyLines({"250 OK"});
    PlainReply target(nullptr);
    // The old code and both old lines must vanish; leftover text would show up as extra lines
    // after "OK".
    target.SetCodeAndText("xyz", "old\r\nlines");
    target.Assign(source);
    EXPECT_EQ(target.Code(), "250");
    EXPECT_EQ(Lines(target.Text()), (std::vector<std::string>{"OK"}));

    PlainReply odd(nullptr);
    odd.SetCodeAndText("abc", "odd");
    TIdReplyRFC rfc(nullptr);
    EXPECT_EQ(MessageOf<EIdException>([&] { rfc.Assign(odd); }), "Reply Code is not valid: abc");
    // The text is copied before the code is checked, so a failed Assign leaves the target with the
    // new text. The check applies here because the source is neither an RFC nor an SMTP reply.
    EXPECT_EQ(Lines(rfc.Text()), (std::vector<std::string>{"odd"}));
}

} // namespace
