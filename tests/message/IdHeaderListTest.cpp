/*
 * Checks a list of raw header lines that is read and written by field name, although one field may
 * spread over several lines. SetValue first rejects line breaks that would begin a new header,
 * then folds long values and stores the pieces as separate lines; Value and ValueAt join them
 * again. Many tests start from the same five sample lines and compare the whole list afterwards,
 * so a change to a neighbouring header shows up too. WrapText, the wrapping step, is also tested
 * alone.
 */
#include "message/IdHeaderList.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Lines(const StringList& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// Subject takes indexes 1 to 3, because a line starting with a tab or space continues the one
// above, and To sits at index 4. The tests rely on these positions.
TIdHeaderList Sample() {
    TIdHeaderList headers;
    headers.Add("From: a@x.org");
    headers.Add("Subject: first part");
    headers.Add("\tsecond part");
    headers.Add("  third part");
    headers.Add("To: b@y.org");
    return headers;
}

TEST(HeaderList, NamesAreFoundIgnoringCase) {
    TIdHeaderList headers = Sample();
    headers.Add("no colon here");
    EXPECT_EQ(headers.NameAt(0), "FROM");
    // The line just added has index 5 and no colon, so it has no name.
    EXPECT_EQ(headers.NameAt(5), "");
    EXPECT_EQ(headers.IndexOfName("subject"), 1);
    EXPECT_EQ(headers.IndexOfName("TO"), 4);
    EXPECT_EQ(headers.IndexOfName("Cc"), -1);
    EXPECT_EQ(headers.Value("from"), "a@x.org");
}

TEST(HeaderList, ValueJoinsContinuationLines) {
    TIdHeaderList headers = Sample();
    // The tab and the two spaces that open the continuation lines each become one space.
    EXPECT_EQ(headers.ValueAt(1), "first part second part third part");
    EXPECT_EQ(headers.Value("Subject"), "first part second part third part");
    EXPECT_EQ(headers.ValueAt(-1), "");
    EXPECT_EQ(headers.ValueAt(5), "");
    EXPECT_EQ(headers.Value("Missing"), "");
}

TEST(HeaderList, SetValueReplacesInPlaceAppendsAndRemoves) {
    struct Case {
        const char* name;
        const char* value;
        std::vector<std::string> lines;
    };
    // A replaced header keeps its position but takes the spelling passed in, hence "subject: new".
    // An empty value removes the header with its continuation lines, and does nothing when the
    // header is absent.
    const Case cases[] = {
        {"subject", "new", {"From: a@x.org", "subject: new", "To: b@y.org"}},
        {"Subject", "", {"From: a@x.org", "To: b@y.org"}},
        {"Cc",
         "",
         {"From: a@x.org", "Subject: first part", "\tsecond part", "  third part", "To: b@y.org"}},
        {"Cc",
         "c@z.org",
         {"From: a@x.org", "Subject: first part", "\tsecond part", "  third part", "To: b@y.org",
          "Cc: c@z.org"}},
        {"From",
         "d@w.org",
         {"From: d@w.org", "Subject: first part", "\tsecond part", "  third part", "To: b@y.org"}},
    };
    for (const auto& c : cases) {
        TIdHeaderList headers = Sample();
        headers.SetValue(c.name, c.value);
        EXPECT_EQ(Lines(headers), c.lines) << c.name << ": " << c.value;
    }
}

TEST(HeaderList, DeleteContinuationLinesKeepsTheHeaderLine) {
    TIdHeaderList headers = Sample();
    headers.DeleteContinuationLines(1);
    EXPECT_EQ(Lines(headers),
              (std::vector<std::string>{"From: a@x.org", "Subject: first part", "To: b@y.org"}));
    // Index 2 is now To, the last line, so there is nothing after it to delete.
    headers.DeleteContinuationLines(2);
    EXPECT_EQ(headers.Count(), 3);
}

TEST(HeaderList, SixAddressesFoldAfterTheFifthComma) {
    const std::string addresses =
        "abcde@host.de, bcdef@host.de, cdefg@host.de, defgh@host.de, efghi@host.de, "
        "fghij@host.de";
    TIdHeaderList headers;
    headers.SetValue("To", addresses);
    // Five addresses of 13 characters with their commas and four spaces make 74, and "To: " brings
    // the first line to 78. The break falls after the comma, so the next line starts with the
    // fold's blank plus the space from the value. Reading back merges both into one.
    EXPECT_EQ(Lines(headers),
              (std::vector<std::string>{
                  "To: abcde@host.de, bcdef@host.de, cdefg@host.de, defgh@host.de, efghi@host.de,",
                  "  fghij@host.de"}));
    EXPECT_EQ(headers.Value("To"), addresses);
}

TEST(HeaderList, QuotedNameIsNeverFoldedInsideTheQuotes) {
    // The quoted name is 83 characters long, more than fits on a line. It stays whole on its own
    // line, and the breaks fall on the spaces before and after it.
    const std::string name = "\"" + std::string(40, 'a') + " " + std::string(40, 'b') + "\"";
    TIdHeaderList headers;
    headers.SetValue("From", name + " <a@x.org>");
    EXPECT_EQ(Lines(headers), (std::vector<std::string>{"From:", " " + name, " <a@x.org>"}));
}

// The one place to break is the space after the colon, so the word moves to the next line and is
// allowed to run past the limit.
TEST(HeaderList, WordWithoutBreakCharactersStaysWhole) {
    const std::string word(100, 'w');
    TIdHeaderList headers;
    headers.SetValue("Subject", word);
    EXPECT_EQ(Lines(headers), (std::vector<std::string>{"Subject:", " " + word}));
    EXPECT_EQ(headers.Value("Subject"), word);
}

TEST(HeaderList, ShortLineAndExistingFoldsAreKept) {
    TIdHeaderList headers;
    EXPECT_EQ(Lines(headers.FoldLine("Subject: short")),
              (std::vector<std::string>{"Subject: short"}));
    EXPECT_EQ(Lines(headers.FoldLine("Content-Type: text/plain;\r\n\tcharset=\"x\"")),
              (std::vector<std::string>{"Content-Type: text/plain;", "\tcharset=\"x\""}));
    EXPECT_EQ(Lines(headers.FoldLine("Subject: =?a?Q?b?=\r\n =?a?Q?c?=")),
              (std::vector<std::string>{"Subject: =?a?Q?b?=", " =?a?Q?c?="}));
}

TEST(HeaderList, LineBreakThatWouldStartAHeaderIsRejected) {
    // A break passes only if the next line starts with a blank and also holds something else. A
    // lone CR or LF counts as a break, and a break at the end or before a blank line is refused.
    const char* unsafe[] = {"x\r\nBcc: victim@x.org", "x\nBcc: v@x.org", "x\rBcc: v@x.org", "x\r\n",
                            "x\r\n \r\nBcc: v@x.org", "x\r\n \r\n y",    "x\r\n\t"};
    for (const char* value : unsafe) {
        TIdHeaderList headers = Sample();
        // X-Mailer is absent from the sample and Subject is present, so both the appending and the
        // replacing path are tried. The check comes before any change, which leaves the list as it
        // was.
        EXPECT_THROW(headers.SetValue("X-Mailer", value), EIdHeaderLineBreak) << value;
        EXPECT_THROW(headers.SetValue("Subject", value), EIdHeaderLineBreak) << value;
        EXPECT_EQ(Lines(headers), Lines(Sample())) << value;
    }
    TIdHeaderList headers;
    EXPECT_THROW(headers.SetValue("X-A\r\nBcc", "v@x.org"), EIdHeaderLineBreak);
    try {
        headers.SetValue("X-Mailer", "x\r\nBcc: v@x.org");
    } catch (const EIdHeaderLineBreak& e) {
        EXPECT_EQ(e.Message(),
                  "Header \"X-Mailer\" holds a line break that would start a new header line.");
    }
}

TEST(HeaderList, FoldedValuesWithContinuationsAreAccepted) {
    TIdHeaderList headers;
    headers.SetValue("Subject", "a\r\n b\r\n\tc");
    EXPECT_EQ(Lines(headers), (std::vector<std::string>{"Subject: a", " b", "\tc"}));
}

// A fold point followed only by blanks (bytes 0 to 32) must not leave an empty line, which
// would end the header block and push the rest of the headers into the body.
TEST(HeaderList, FoldingNeverLeavesABlankLine) {
    struct Case {
        const char* name;
        std::string value;
    };
    // These values put long runs of bytes up to 32, such as vertical tabs, or folds of their own
    // near the point where a line would be broken.
    const Case cases[] = {
        {"To", "bob@example.org" + std::string(80, '\v') + " xyz"},
        {"Subject", std::string(60, 'a') + "\r\n\t" + std::string(30, 'b')},
        {"Content-Type", "multipart/mixed;\r\n\tcharset=\"" + std::string(28, 'c') +
                             "\"; boundary=\"ABCDEFGHIJKLMNOPQR=_stuvwxyz012345\""},
        {"Subject", std::string(70, 'a') + " " + std::string(20, '\x01') + " " +
                        std::string(20, '\x1f') + " end"},
    };
    for (const Case& c : cases) {
        TIdHeaderList headers;
        headers.SetValue(c.name, c.value);
        // Being found as the last line shows that this header was not swallowed by the folded one
        // before it.
        headers.Add("X-After: still a header");
        for (const std::string& line : headers) {
            // Without the cast, bytes above 127 would be negative where char is signed and would
            // count as blank.
            EXPECT_TRUE(std::any_of(line.begin(), line.end(),
                                    [](char ch) { return static_cast<unsigned char>(ch) > 32; }))
                << c.name << ": [" << line << "]";
        }
        EXPECT_EQ(headers.IndexOfName("X-After"), headers.Count() - 1) << c.name;
    }
    TIdHeaderList subject;
    // Uses the second row by its index, so that row has to stay in place when the table changes.
    subject.SetValue("Subject", cases[1].value);
    EXPECT_EQ(subject.Value("Subject"), std::string(60, 'a') + " " + std::string(30, 'b'));
}

TEST(WrapText, BreaksAtTheLastBreakCharacterBeforeTheLimit) {
    // The break goes after the space at position 8, which may still fill the limit. In the third
    // call the quotes hold the text together, so the first piece runs to 11 characters despite a
    // limit of 5.
    EXPECT_EQ(WrapText("aaa bbb ccc", "\r\n ", " ", 8), "aaa bbb \r\n ccc");
    EXPECT_EQ(WrapText("aaa,bbb,cccc", "|", ",", 6), "aaa,|bbb,|cccc");
    EXPECT_EQ(WrapText("\"aa bb cc\" dd", "|", " ", 5), "\"aa bb cc\" |dd");
}

} // namespace
