#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct OptionCase {
    std::vector<std::string> Arguments;
    TSendOptions Expected;
};

// A case shows as its arguments (bytes outside printable ASCII as \xHH), so that test names
// stay the same from build to build.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << "args";
    for (const std::string& argument : c.Arguments) {
        *os << ' ';
        for (unsigned char byte : argument) {
            if (byte >= 0x20 && byte < 0x7F) {
                *os << static_cast<char>(byte);
            } else {
                static const char Digits[] = "0123456789ABCDEF";
                *os << "\\x" << Digits[byte >> 4] << Digits[byte & 0xF];
            }
        }
    }
}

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

TSendOptions Credentials(std::string user, std::string password) {
    TSendOptions options;
    options.User = std::move(user);
    options.Password = std::move(password);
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
        OptionCase{{"/USER[u]", "/PASSWORD[p w]"}, Credentials("u", "p w")}));

TEST(ReadOptions, OneArgumentSetsEveryOptionWhoseKeyItHolds) {
    TSendOptions options = ReadOptions({"/SUBJECT[Re: /to[x]]"});
    EXPECT_EQ(options.Subject, "Re: /to[x");
    EXPECT_EQ(options.To, "Re: /to[x");
    options = ReadOptions({"/SUBJECT[x/to[y]"});
    EXPECT_EQ(options.Subject, "x/to[y");
    EXPECT_EQ(options.To, "x/to[y");
}

TEST(ReadOptions, NewKeysMatchLikeTheOriginalOnesWithoutTouchingThem) {
    TSendOptions options = ReadOptions({"/port[587]", "x/TLS[starttls]", "/TLSVERIFY[no]",
                                        "/BCC[b@x]", "/CC[c@x]", "/ATTA[a.pdf]"});
    EXPECT_EQ(options.Port, "587");
    EXPECT_EQ(options.Tls, "starttls");
    EXPECT_EQ(options.TlsVerify, "no");
    EXPECT_EQ(options.Bcc, "b@x");
    EXPECT_EQ(options.Cc, "c@x");
    EXPECT_EQ(options.Atta, "a.pdf");
    EXPECT_TRUE(options.Attach.empty());
}

TEST(ReadOptions, EveryAttachKeyAddsOneFileAndLeavesTheOriginalAttachmentAlone) {
    TSendOptions options = ReadOptions({"/ATTACH[one]", "/atta[a]", "/attach[two]", "/ATTACH[]"});
    EXPECT_EQ(options.Attach, (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(options.Atta, "a");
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
    TSendOptions options =
        ReadOptions({"/SERVER[srv]", "/TO[to@x]", "/FROM[from@x]", "/SUBJECT[Subj]",
                     "/BODY[body.txt]", "/ATTA[a.pdf]", "/USER[user]", "/PASSWORD[secret]",
                     "/PORT[587]", "/CC[cc@x]", "/ATTACH[b.pdf]"});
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
