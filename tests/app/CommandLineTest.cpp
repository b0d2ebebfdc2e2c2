#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct OptionCase {
    std::vector<std::string> Arguments;
    TSendOptions Expected;
};

class ReadOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ReadOptionsTest, GivesTheValuesTheArgumentsSet) {
    const auto& c = GetParam();
    TSendOptions actual = ReadOptions(c.Arguments);
    EXPECT_EQ(actual.Server, c.Expected.Server);
    EXPECT_EQ(actual.To, c.Expected.To);
    EXPECT_EQ(actual.From, c.Expected.From);
    EXPECT_EQ(actual.Subject, c.Expected.Subject);
    EXPECT_EQ(actual.Body, c.Expected.Body);
    EXPECT_EQ(actual.Atta, c.Expected.Atta);
    EXPECT_EQ(actual.User, c.Expected.User);
    EXPECT_EQ(actual.Password, c.Expected.Password);
}

TSendOptions With(std::string TSendOptions::*field, std::string value) {
    TSendOptions options;
    options.*field = std::move(value);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndValues, ReadOptionsTest,
    ::testing::Values(
        OptionCase{{}, {}}, OptionCase{{"/server[Host1]"}, With(&TSendOptions::Server, "Host1")},
        OptionCase{{"prefix/TO[abc]"}, With(&TSendOptions::To, "abc")},
        OptionCase{{"/TO[first]", "/TO[abc"}, {}}, OptionCase{{"/TO]x[abc"}, {}},
        OptionCase{{"/TO[first]", "]/TO[abc]"}, {}}, OptionCase{{"/TO[]"}, {}},
        OptionCase{{"/SUBJECT[a]b]"}, With(&TSendOptions::Subject, "a")},
        OptionCase{{"/SUBJECT[a[b]"}, With(&TSendOptions::Subject, "a[b")},
        OptionCase{{"/TO[one]", "/to[two]"}, With(&TSendOptions::To, "two")},
        OptionCase{{"/SUBJECT[Weekly", "report]"}, {}}, OptionCase{{"ignored", "/NOPE[x]"}, {}},
        OptionCase{{"/Body[Mixed Case.TXT]"}, With(&TSendOptions::Body, "Mixed Case.TXT")},
        OptionCase{{"/ATTA[\xC3\xA9t\xC3\xA9.pdf]"},
                   With(&TSendOptions::Atta, "\xC3\xA9t\xC3\xA9.pdf")},
        OptionCase{{"/FROM[John <j@x.org>]"}, With(&TSendOptions::From, "John <j@x.org>")},
        OptionCase{{"/USER[u]", "/PASSWORD[p w]"},
                   TSendOptions{"", "", "", "", "", "", "u", "p w"}}));

TEST(ReadOptions, OneArgumentSetsEveryOptionWhoseKeyItHolds) {
    TSendOptions options = ReadOptions({"/SUBJECT[Re: /to[x]]"});
    EXPECT_EQ(options.Subject, "Re: /to[x");
    EXPECT_EQ(options.To, "Re: /to[x");
    options = ReadOptions({"/SUBJECT[x/to[y]"});
    EXPECT_EQ(options.Subject, "x/to[y");
    EXPECT_EQ(options.To, "x/to[y");
}

TEST(ExtractBracketValue, TakesTheTextBetweenTheFirstOpeningAndFirstClosingBracket) {
    struct {
        const char* Argument;
        const char* Value;
    } cases[] = {{"/TO[abc]", "abc"}, {"/TO[abc", ""},   {"]/TO[abc]", ""}, {"/TO[]", ""},
                 {"[a]b]", "a"},      {"x[a[b]", "a[b"}, {"", ""},          {"[", ""},
                 {"abc]", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractBracketValue(c.Argument), c.Value) << c.Argument;
    }
}

TEST(EchoLine, ShowsSixValuesWithThreeAndFiveBlanksAndNeverTheCredentials) {
    TSendOptions options{"srv", "to@x", "from@x", "Subj", "body.txt", "a.pdf", "user", "secret"};
    EXPECT_EQ(EchoLine(options), "srv   Subj     to@x   from@x   body.txt   a.pdf   \r\n");
    EXPECT_EQ(EchoLine(TSendOptions{}), std::string(20, ' ') + "\r\n");
}

TEST(HidePasswordArguments, OverwritesOnlyThePasswordValueInPlace) {
    std::string program = "veltro", password = "/password[s3cret]tail", other = "/USER[bob]",
                broken = "/PASSWORD[open";
    char* argv[] = {program.data(), other.data(), password.data(), broken.data(), nullptr};
    HidePasswordArguments(4, argv);
    EXPECT_STREQ(argv[1], "/USER[bob]");
    EXPECT_STREQ(argv[2], "/password[******]tail");
    EXPECT_STREQ(argv[3], "/PASSWORD[open");
}

} // namespace
