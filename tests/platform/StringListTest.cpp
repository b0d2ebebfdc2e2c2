/*
 * Checks a list of strings that converts between separate lines, one text, a comma-separated form,
 * files and streams. One table of split cases drives both the in-memory and the file loader, so
 * the two must agree on every line-end rule. The remaining tests build a small list, edit, save or
 * index it, and compare the full contents after a group of steps. Splitting accepts several line
 * ends, while joining writes CR LF after each line, so a round trip can change the bytes.
 */
#include "platform/StringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Streams.h"
#include "support/TempDir.h"

namespace {

using veltro::test::TempDir;

std::vector<std::string> Lines(const StringList& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// One input text with the lines it must give. The text is a std::string rather than a char pointer
// so that it can hold a NUL.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// CR LF counts as one line end, but LF CR as two: in "a\n\rb" the LF ends "a" and the CR ends an
// empty line. The NUL rows pass an explicit length, since a plain literal would already be cut at
// the NUL before reaching the list.
const SplitCase SplitCases[] = {
    {"CR LF", "a\r\nb\r\n", {"a", "b"}},
    {"LF", "a\nb\n", {"a", "b"}},
    {"CR", "a\rb\r", {"a", "b"}},
    {"LF CR gives an empty line", "a\n\rb", {"a", "", "b"}},
    {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
    {"no line end at the end", "a\r\nb", {"a", "b"}},
    {"a line end at the end adds no line", "a\n", {"a"}},
    {"only a line end", "\r\n", {""}},
    {"empty lines kept", "\n\n", {"", ""}},
    {"NUL stops the text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
    {"NUL first", std::string("\0a", 2), {}},
    {"empty text", "", {}},
    {"bytes kept as they are", "\xE9t\xE9\t \x01", {"\xE9t\xE9\t \x01"}},
};

TEST(StringList, SetTextSplitsAtCrLfOrCrLfAndStopsAtNul) {
    for (const auto& c : SplitCases) {
        SCOPED_TRACE(c.name);
        // The old entry must be gone afterwards, which shows that loading replaces the contents
        // instead of adding to them.
        StringList list{"old"};
        list.SetText(c.text);
        EXPECT_EQ(Lines(list), c.lines);
    }
}

TEST(StringList, LoadFromFileSplitsTheSameWay) {
    TempDir dir;
    for (const auto& c : SplitCases) {
        SCOPED_TRACE(c.name);
        StringList list{"old"};
        list.LoadFromFile(dir.WriteFile("body.txt", c.text));
        EXPECT_EQ(Lines(list), c.lines);
    }
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
    EXPECT_EQ(StringList{}.Text(), "");
    EXPECT_EQ((StringList{"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
}

TEST(StringList, CommaTextQuotesWhatNeedsIt) {
    StringList list{"plain", "two words", "a,b", "say \"hi\"", "", "tab\there"};
    // A quote inside an entry is doubled and the entry wrapped in quotes, so say "hi" becomes "say
    // ""hi""".
    EXPECT_EQ(list.CommaText(),
              "plain,\"two words\",\"a,b\",\"say \"\"hi\"\"\",\"\",\"tab\there\"");
    EXPECT_EQ(StringList{}.CommaText(), "");
    // A single empty entry is written as a quoted pair, which keeps it distinct from a list with
    // no entries.
    EXPECT_EQ(StringList{""}.CommaText(), "\"\"");
}

TEST(StringList, EditsAndLooksUpIgnoringCase) {
    StringList list;
    EXPECT_EQ(list.Add("Alpha"), 0);
    EXPECT_EQ(list.Add("gamma"), 1);
    list.Insert(1, "Beta");
    // The list holds three entries here, so index 3 equals the count and the insertion appends.
    list.Insert(3, "delta");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Alpha", "Beta", "gamma", "delta"}));
    EXPECT_EQ(list.IndexOf("BETA"), 1);
    EXPECT_EQ(list.IndexOf("epsilon"), -1);
    list.Put(0, "A");
    list.Delete(2);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"A", "Beta", "delta"}));

    StringList other{"x"};
    other.AddStrings(list);
    EXPECT_EQ(other.Count(), 4);
    other.Assign(list);
    EXPECT_EQ(Lines(other), Lines(list));
    other.Clear();
    EXPECT_TRUE(other.IsEmpty());
}

TEST(StringList, IndexOutsideTheListRaises) {
    StringList list{"a"};
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // Insert accepts an index equal to the count, so with one entry its first bad index is 2,
    // while for the other calls it is 1.
    const Case cases[] = {
        {"Strings", [&] { list.Strings(1); }, "List index out of bounds (1)"},
        {"operator[]", [&] { list[-1]; }, "List index out of bounds (-1)"},
        {"Put", [&] { list.Put(5, "x"); }, "List index out of bounds (5)"},
        {"Delete", [&] { list.Delete(1); }, "List index out of bounds (1)"},
        {"Insert", [&] { list.Insert(2, "x"); }, "List index out of bounds (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            FAIL() << "no exception";
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // The rejected calls must leave the list as it was.
    EXPECT_EQ(Lines(list), std::vector<std::string>{"a"});
}

TEST(StringList, LoadFromStreamReadsFromThePositionAndSaveWritesText) {
    StringStream source("skip\nkeep\r\nthis");
    // Position 5 is just past "skip\n", so the first line must not appear in the list.
    source.SetPosition(5);
    StringList list;
    list.LoadFromStream(source);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"keep", "this"}));

    StringStream target;
    list.SaveToStream(target);
    EXPECT_EQ(target.DataString(), "keep\r\nthis\r\n");
}

} // namespace
