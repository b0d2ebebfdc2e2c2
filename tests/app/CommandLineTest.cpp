/*
 * Checks how command-line arguments become TSendOptions and how arguments that carry a secret are
 * kept out of sight. The matching the tests fix is loose: a key may stand anywhere in an argument,
 * in any letter case, and its value runs from the argument's first opening bracket to its first
 * closing one. A later argument replaces an earlier one, except for /ATTACH, which collects. The
 * tests for hiding and refusing secrets build on the same rule, since an argument that the
 * matching misreads can still hold a typed password.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// A default TSendOptions as the expected value means that the arguments leave the compared fields
// empty.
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
        // The byte is unsigned so that values from 0x80 up do not turn negative and index outside
        // Digits. 0xC3, for example, gives 12 and 3, shown as \xC3.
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

// Compares field by field, so a failure names the option. A field missing from this list is not
// checked by the table's rows.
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

// The pointer to member lets a table row name the one field that it expects to be set.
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

// An argument with a key but no usable value still overwrites: after "/TO[first]", "/TO[abc"
// leaves To empty. A subject split by the shell into "/SUBJECT[Weekly" and "report]" is lost the
// same way, as the first part has no closing bracket and the second no key.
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
    // The argument holds both /SUBJECT and /to, and both take the same text. The value starts at
    // the argument's first bracket, not at the one after the key, and ends at the first closing
    // one: "Re: /to[x".
    TSendOptions options = ReadOptions({"/SUBJECT[Re: /to[x]]"});
    EXPECT_EQ(options.Subject, "Re: /to[x");
    EXPECT_EQ(options.To, "Re: /to[x");
    options = ReadOptions({"/SUBJECT[x/to[y]"});
    EXPECT_EQ(options.Subject, "x/to[y");
    EXPECT_EQ(options.To, "x/to[y");
}

// Several keys begin like others, and a short one must not match inside a longer one:
// /TLSVERIFY[no] comes after /TLS[starttls] and would otherwise set Tls to "no". /BCC does not set
// Cc, because the slash belongs to the key.
TEST(ReadOptions, NewKeysMatchLikeTheOriginalOnesWithoutTouchingThem) {
    TSendOptions options =
        ReadOptions({"/port[587]", "x/TLS[starttls]", "/TLSVERIFY[no]", "/BCC[b@x]", "/CC[c@x]",
                     "/ATTA[a.pdf]", "/PassCmd[pass mail]", "/config[my.toml]", "/ACCOUNT[work]"});
    EXPECT_EQ(options.Port, "587");
    EXPECT_EQ(options.Tls, "starttls");
    EXPECT_EQ(options.TlsVerify, "no");
    EXPECT_EQ(options.Bcc, "b@x");
    EXPECT_EQ(options.Cc, "c@x");
    EXPECT_EQ(options.Atta, "a.pdf");
    EXPECT_EQ(options.PassCmd, "pass mail");
    EXPECT_EQ(options.Config, "my.toml");
    EXPECT_EQ(options.Account, "work");
    EXPECT_TRUE(options.Attach.empty());
}

TEST(ReadOptions, EveryAttachKeyAddsOneFileAndLeavesTheOriginalAttachmentAlone) {
    // The later /attach[two] would replace "a" if /ATTA matched as its beginning. An empty
    // /ATTACH[] adds an empty entry and is not skipped.
    TSendOptions options = ReadOptions({"/ATTACH[one]", "/atta[a]", "/attach[two]", "/ATTACH[]"});
    EXPECT_EQ(options.Attach, (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(options.Atta, "a");
}

TEST(ExtractBracketValue, TakesTheTextBetweenTheFirstOpeningAndFirstClosingBracket) {
    // A missing bracket, or a closing one before the first opening one, gives the same empty
    // result as "[]"; a caller cannot tell them apart by the value.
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
    // Three blanks follow each value except the subject, which has five. The port, the copy
    // address and the /ATTACH file are left out along with the credentials.
    EXPECT_EQ(EchoLine(options), "srv   Subj     to@x   from@x   body.txt   a.pdf   \r\n");
    // With no values just the blanks remain: 3 + 5 + 3 + 3 + 3 + 3 = 20.
    EXPECT_EQ(EchoLine(TSendOptions{}), std::string(20, ' ') + "\r\n");
}

// In "/SERVER[[::1]]" the first closing bracket already ends the value, so Server holds "[::1" and
// ServerHost has a lone opening bracket to drop. The stored value keeps it, since that is what
// gets echoed.
TEST(ServerHost, DropsTheBracketsOfAnIpv6LiteralAndKeepsEverythingElse) {
    struct {
        const char* Argument;
        const char* Echoed;
        const char* Host;
    } cases[] = {
        {"/SERVER[[::1]]", "[::1", "::1"},
        {"/SERVER[[2001:db8::25]]", "[2001:db8::25", "2001:db8::25"},
        {"/SERVER[::1]", "::1", "::1"},
        {"/SERVER[mail.example.org]", "mail.example.org", "mail.example.org"},
        {"/SERVER[127.0.0.1]", "127.0.0.1", "127.0.0.1"},
        {"/SERVER[]", "", ""},
    };
    for (const auto& c : cases) {
        const TSendOptions options = ReadOptions({c.Argument});
        EXPECT_EQ(options.Server, c.Echoed) << c.Argument;
        EXPECT_EQ(ServerHost(options.Server), c.Host) << c.Argument;
    }
    // A value that was not cut at its first closing bracket can have both brackets, and both are
    // dropped.
    EXPECT_EQ(ServerHost("[::1]"), "::1");
}

TEST(HidePasswordArguments, OverwritesEveryCharacterThatCouldBeTheSecretInPlace) {
    // The hidden text keeps its length because it is written over the argument itself. In
    // "x[y]/PASSWORD[s3cret]" the "y" is covered too: by the matching rule it is the value, while
    // "s3cret" is what was meant.
    struct {
        const char* Argument;
        const char* Hidden;
    } cases[] = {
        {"/USER[bob]", "/USER[bob]"},
        {"/password[s3cret]tail", "/password[******]tail"},
        // Not understood as a password, but still what the user typed as one.
        {"/PASSWORD[s3cret", "/PASSWORD[******"},
        {"]/PASSWORD[s3cret]", "]/PASSWORD[******]"},
        {"x[y]/PASSWORD[s3cret]", "x[*]/PASSWORD[******]"},
        {"/PASSWORD[]", "/PASSWORD[]"},
        {"/PASSWORD[", "/PASSWORD["},
        {"/PassCmd[pass show mail/token]", "/PassCmd[********************]"},
        {"/PASSCMD[get --token=abc", "/PASSCMD[***************"},
    };
    std::string program = "veltro";
    std::vector<std::string> arguments;
    std::vector<char*> argv{program.data()};
    for (const auto& c : cases) {
        arguments.emplace_back(c.Argument);
    }
    // The pointers are taken in a second loop, after the vector has its final size. Growing it
    // could move the strings and leave earlier pointers dangling.
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    HidePasswordArguments(static_cast<int>(argv.size()), argv.data());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // argv[0] is the program's name, so the cases start at index 1.
        EXPECT_STREQ(argv[i + 1], cases[i].Hidden) << cases[i].Argument;
    }
}

TEST(CheckPasswordArguments, RefusesAPasswordTheMatchingDoesNotTakeWithoutShowingIt) {
    // The empty and the unclosed "/PASSWORD[" pass because nothing was typed after the bracket,
    // and "/USER[x" because it holds no secret.
    for (const char* understood :
         {"/PASSWORD[s3cret]", "/password[s3cret]tail", "/PASSWORD[]", "/PASSWORD[", "/USER[x"}) {
        EXPECT_NO_THROW(CheckPasswordArguments({"/SERVER[h]", understood})) << understood;
    }
    EXPECT_NO_THROW(CheckPasswordArguments({"/PASSCMD[pass show s3cret]"}));
    // In each row a secret was typed that the matching would miss or replace: without a closing
    // bracket the value is empty, and in "x[y]/PASSWORD[s3cret]" it would be "y".
    const std::pair<const char*, const char*> refusals[] = {
        {"/PASSWORD[s3cret", "/PASSWORD[...] option was not understood"},
        {"]/PASSWORD[s3cret]", "/PASSWORD[...] option was not understood"},
        {"x[y]/PASSWORD[s3cret]", "/PASSWORD[...] option was not understood"},
        {"/PASSCMD[get s3cret", "/PASSCMD[...] option was not understood"},
        {"x[y]/passcmd[get s3cret]", "/PASSCMD[...] option was not understood"},
    };
    for (const auto& [refused, message] : refusals) {
        try {
            CheckPasswordArguments({"/SERVER[h]", refused});
            ADD_FAILURE() << refused << ": no exception";
        } catch (const EInvalidOption& e) {
            EXPECT_NE(e.Message().find(message), std::string::npos) << e.Message();
            // The message may name the option but must not repeat the argument.
            EXPECT_EQ(e.Message().find("s3cret"), std::string::npos);
        }
    }
}

TEST(NamesSecret, IsTrueForAnArgumentWithAPasswordOrAPasswordFile) {
    EXPECT_FALSE(NamesSecret({"/SERVER[h]", "/USER[bob]", "/PASS[x]"}));
    // The key alone is enough; the missing closing bracket does not matter. "/PASS[x]" above is no
    // key and does not count.
    EXPECT_TRUE(NamesSecret({"/SERVER[h]", "/password[x"}));
    EXPECT_TRUE(NamesSecret({"/PassFile[-]"}));
    EXPECT_TRUE(NamesSecret({"/PASSCMD[pass show mail]"}));
}

} // namespace
