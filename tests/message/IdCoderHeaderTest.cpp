/*
 * Checks how header text, addresses and file names are made fit for mail headers, and how encoded
 * words are read back. A letter picks the form: 'Q' and 'B' give RFC 2047 encoded words, '8'
 * passes bytes through, and kUtf8HeaderLetter keeps valid UTF-8 and encodes what cannot stay. Text
 * flows from the encoder through SplitAtFolds, which lets the tests measure each word, and often
 * through DecodeHeader to prove that nothing was lost. Address and file name parameters add their
 * own quoting, and file names may use the RFC 2231 percent form.
 */
#include "message/IdCoderHeader.h"

#include <gtest/gtest.h>

#include "message/IdEMailAddress.h"

namespace {

const std::string kLatin1 = "ISO-8859-1";

// Shorthand for the most frequent setup: letter 'Q', Latin-1 and no conversion of the bytes.
std::string Q(const std::string& text, std::string_view specials = "") {
    return EncodeHeader(text, specials, 'Q', kLatin1, TTransfer::bit8);
}

// The pieces come without the CRLF and the one space after it, three characters in all. For "a\r\n
// b" the match is at 1 and the next piece starts at 4. Text without a fold comes back as a single
// piece, even when empty.
std::vector<std::string> SplitAtFolds(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n ", start)) != std::string::npos; start = end + 3) {
        words.push_back(text.substr(start, end - start));
    }
    words.push_back(text.substr(start));
    return words;
}

TEST(EncodeHeader, QuotedPrintableWords) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    // Only words that need it are encoded, so "aus" stays plain between two encoded words. When
    // two such words are neighbours they share one encoded word with '_' for the space, because a
    // decoder drops white space between adjacent encoded words. Literals are broken after a hex
    // escape where the next letter is a hex digit: \xDFe would be read as one escape.
    const Case cases[] = {
        {"", ""},
        {"Monthly figures", "Monthly figures"},
        {"a=b? c_d", "a=b? c_d"},
        {"Gr\xFC\xDF"
         "e aus K\xF6ln",
         "=?ISO-8859-1?Q?Gr=FC=DFe?= aus =?ISO-8859-1?Q?K=F6ln?="},
        {"Gr\xFC\xDF"
         "e K\xF6ln",
         "=?ISO-8859-1?Q?Gr=FC=DFe_K=F6ln?="},
        {"  \xFC=_?  x ", "  =?ISO-8859-1?Q?=FC=3D=5F=3F?=  x "},
        {"tab\there \x01", "tab\there =?ISO-8859-1?Q?=01?="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Q(c.text), c.encoded) << c.text;
    }
}

TEST(EncodeHeader, LetterEightAndSpecials) {
    EXPECT_EQ(EncodeHeader("Gr\xFC\xDF"
                           "e",
                           "", '8', kLatin1, TTransfer::bit8),
              "Gr\xFC\xDF"
              "e");
    // The full stop counts as special only because kAddressSpecials is passed; it makes the one
    // word "Q." encoded and leaves its neighbours plain.
    EXPECT_EQ(Q("John Q. Public", kAddressSpecials), "John =?ISO-8859-1?Q?Q=2E?= Public");
}

// Header text of a session that carries UTF-8 (RFC 6532): valid UTF-8 as it is, everything
// that could break the line or is not UTF-8 still as encoded words.
TEST(EncodeHeader, LetterUtf8KeepsValidUtf8AndEncodesTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::string_view specials;
        std::string encoded;
    };
    const std::string koeln = "Gr\xC3\xBC\xC3\x9F"
                              "e aus K\xC3\xB6ln";
    // A fold puts a space before the word, so 997 characters still fit a line of 998 octets, and
    // 998 do not.
    const std::string longWord(998, 'x');
    // Encoded words use Base64 under this letter, and only for the words concerned: "ok" stays
    // plain. In "Müller, J." both words hold a special, the comma and the full stop, so they are
    // encoded together with the space between them.
    const Case cases[] = {
        {"UTF-8 as it is", koeln, "", koeln},
        {"a control character", "K\xC3\xB6ln\x01 ok", "", "=?UTF-8?B?S8O2bG4B?= ok"},
        {"not UTF-8", "K\xF6ln ok", "", "=?UTF-8?B?S/Zsbg==?= ok"},
        {"a special where specials count", "M\xC3\xBCller, J.", kAddressSpecials,
         "=?UTF-8?B?TcO8bGxlciwgSi4=?="},
        {"a word too long for a line", "a " + longWord, "",
         "a " + EncodeHeader(longWord, "", 'B', "UTF-8", TTransfer::bit8)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeHeader(c.text, c.specials, kUtf8HeaderLetter, "UTF-8", TTransfer::bit8),
                  c.encoded)
            << c.name;
    }
}

// The literal word names an ISO charset here, and "x=y" is drawn into the encoding with it. In the
// next test the same text with UTF-8 as the charset leaves "x=y" plain.
TEST(EncodeHeader, EqualsTriggersEncodingOnlyWhenTextHoldsEncodedWords) {
    EXPECT_EQ(Q("=?ISO-8859-1?Q?abc?= x=y"),
              "=?ISO-8859-1?Q?=3D=3FISO-8859-1=3FQ=3Fabc=3F=3D_x=3Dy?=");
}

// A decoder would read text shaped like an encoded word as one, and join it with an encoded
// neighbour: such text is encoded itself, so that the reader sees it as typed.
TEST(EncodeHeader, LiteralEncodedWordsAreEncoded) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    // The whole blank-separated word is encoded, including the "see(" around the literal one. Text
    // stays plain when the pattern is incomplete or its letter is neither Q nor B. The backslash
    // in the third case keeps two question marks and an equals sign from forming a trigraph.
    const Case cases[] = {
        {"\xFC =?x?Q?a?=", "=?ISO-8859-1?Q?=FC_=3D=3Fx=3FQ=3Fa=3F=3D?="},
        {"=?UTF-8?Q?abc?= x=y", "=?ISO-8859-1?Q?=3D=3FUTF-8=3FQ=3Fabc=3F=3D?= x=y"},
        {"see(=?x?b?\?=)", "=?ISO-8859-1?Q?see(=3D=3Fx=3Fb=3F=3F=3D)?="},
        {"=?x?Q?a? =? ?= a=?b", "=?x?Q?a? =? ?= a=?b"},
        {"=?x?X?a?=", "=?x?X?a?="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Q(c.text), c.encoded) << c.text;
    }
}

// Mixing two-byte and three-byte characters moves the possible break points, so a split made by
// byte count alone would soon cut through a character.
TEST(EncodeHeader, Utf8CharactersAreNeverSplitBetweenWords) {
    // 30 times U+00FC (two bytes) and 30 times U+20AC (three bytes).
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += "\xC3\xBC";
    }
    for (int i = 0; i < 30; ++i) {
        text += "\xE2\x82\xAC";
    }
    for (char letter : {'Q', 'B'}) {
        const std::string encoded = EncodeHeader(text, "", letter, "UTF-8", TTransfer::bit8);
        std::string decoded;
        // The first seven characters, "=?UTF-8", are replaced by "=?ISO" so that DecodeHeader
        // accepts the word; the letter and the encoded text are untouched.
        for (const std::string& word : SplitAtFolds(encoded)) {
            EXPECT_LE(word.size(), 75u) << word;
            // DecodeHeader decodes ISO charsets only; the bytes are the same.
            const std::string part = DecodeHeader("=?ISO" + word.substr(7));
            // Each word alone must hold whole characters: it ends before a lead byte.
            ASSERT_FALSE(part.empty()) << word;
            const auto last = static_cast<unsigned char>(part.back());
            // U+00FC ends in the byte BC and U+20AC in AC. A word cut after C3, E2 or 82 would
            // fail here even though the joined text could still be right.
            EXPECT_TRUE(last == 0xBC || last == 0xAC) << letter << " " << word;
            decoded += part;
        }
        EXPECT_EQ(decoded, text) << letter;
    }
    EXPECT_EQ(EncodeHeader("Gr\xC3\xBC\xC3\x9F"
                           "e aus K\xC3\xB6ln",
                           "", 'B', "UTF-8", TTransfer::bit8),
              "=?UTF-8?B?R3LDvMOfZQ==?= aus =?UTF-8?B?S8O2bG4=?=");
}

TEST(EncodeHeader, StrayUtf8ContinuationBytesStillMakeShortWords) {
    // Not UTF-8: a NUL followed by 100 continuation bytes, which must not count as one
    // character of 101 bytes.
    const std::string text = std::string(1, '\0') + std::string(100, '\x86');
    for (char letter : {'Q', 'B'}) {
        const std::string encoded = EncodeHeader(text, "", letter, "UTF-8", TTransfer::bit8);
        std::string decoded;
        for (const std::string& word : SplitAtFolds(encoded)) {
            EXPECT_LE(word.size(), 75u) << word;
            decoded += DecodeHeader("=?ISO" + word.substr(7));
        }
        EXPECT_EQ(decoded, text.substr(1)) << letter; // DecodeHeader drops the NUL
    }
}

// RFC 5322 section 2.1.1: no line over 998 octets. A word that long cannot be folded, so it
// becomes encoded words; a word that fits on a line of its own stays as it is.
TEST(EncodeHeader, WordsTooLongForALineBecomeEncodedWords) {
    const std::string fits(997, 'a');
    // With the space of a fold in front, the word fills exactly 998 octets and so stays plain.
    EXPECT_EQ(Q("x " + fits), "x " + fits);
    // The three characters at the end must be escaped inside an encoded word, so the round trip
    // also shows that they are not taken for syntax.
    const std::string tooLong = std::string(100000, 'a') + "=_?";
    const std::string encoded = Q("Re: " + tooLong + " end");
    ASSERT_TRUE(encoded.starts_with("Re: =?ISO-8859-1?Q?aaa")) << encoded.substr(0, 80);
    EXPECT_TRUE(encoded.ends_with("aa=3D=5F=3F?= end")) << encoded.substr(encoded.size() - 80);
    // The plain "Re: " in front and " end" behind are four characters each; cutting eight from the
    // length leaves the encoded run alone.
    for (const std::string& word : SplitAtFolds(encoded.substr(4, encoded.size() - 8))) {
        EXPECT_LE(word.size(), 75u);
    }
    EXPECT_EQ(DecodeHeader(encoded), "Re: " + tooLong + " end");
}

TEST(EncodeHeader, BaseSixtyFourWords) {
    EXPECT_EQ(EncodeHeader("Gr\xFC\xDF"
                           "e",
                           "", 'B', "ISO-8859-1", TTransfer::bit8),
              "=?ISO-8859-1?B?R3L832U=?=");
    // The Shift-JIS bytes 82 A0 are converted first and only then encoded: the Base64 text holds
    // ESC $ B, the bytes 24 22 and ESC ( B.
    EXPECT_EQ(EncodeHeader("\x82\xA0", "", 'B', "ISO-2022-JP", TTransfer::iso2022jp),
              "=?ISO-2022-JP?B?GyRCJCIbKEI=?=");
}

TEST(EncodeHeader, LongRunsSplitIntoWordsOfAtMost75Characters) {
    const std::string text(100, '\xFC');
    for (char letter : {'Q', 'B'}) {
        std::string encoded = EncodeHeader(text, "", letter, kLatin1, TTransfer::bit8);
        std::vector<std::string> words = SplitAtFolds(encoded);
        ASSERT_GT(words.size(), 1u) << letter;
        for (const auto& word : words) {
            EXPECT_LE(word.size(), 75u) << letter;
            EXPECT_TRUE(word.starts_with(std::string("=?ISO-8859-1?") + letter + "?")) << word;
            EXPECT_TRUE(word.ends_with("?=")) << word;
        }
        EXPECT_EQ(DecodeHeader(encoded), text) << letter;
    }
    // The opening takes 15 characters and the closing 2, which leaves 58 of the 75. Each byte
    // needs three, so 19 fit and the word has 74 characters.
    std::string firstWord = "=?ISO-8859-1?Q?";
    for (int k = 0; k < 19; ++k) {
        firstWord += "=FC";
    }
    EXPECT_EQ(SplitAtFolds(Q(text))[0], firstWord + "?=");
}

// One item is used throughout, so the order counts: the flag that uses the address as name also
// stores it in the item, and the empty name has to be checked before that call.
TEST(EncodeAddressItem, QuotesEncodesOrUsesTheAddressAsName) {
    TIdEMailAddressItem item;
    item.SetAddress("a@x.org");
    EXPECT_EQ(EncodeAddressItem(item, 'Q', TTransfer::bit8, false, kLatin1), "a@x.org");
    EXPECT_EQ(item.Name(), "");
    EXPECT_EQ(EncodeAddressItem(item, 'Q', TTransfer::bit8, true, kLatin1),
              "\"a@x.org\" <a@x.org>");
    EXPECT_EQ(item.Name(), "a@x.org");

    item.SetName("John");
    EXPECT_EQ(EncodeAddressItem(item, 'Q', TTransfer::bit8, true, kLatin1), "\"John\" <a@x.org>");
    item.SetName("Say \"hi\" \\o/");
    // Inside the quotes both the quote and the backslash get a backslash in front.
    EXPECT_EQ(EncodeAddressItem(item, 'Q', TTransfer::bit8, false, kLatin1),
              "\"Say \\\"hi\\\" \\\\o/\" <a@x.org>");
    item.SetName("J\xF6rg <j@x.org>");
    // A name with a byte outside ASCII becomes an encoded word in place of a quoted string, and
    // the specials < @ . > are escaped in it too. With the letter '8' the same name is written raw
    // and without quotes.
    EXPECT_EQ(EncodeAddressItem(item, 'Q', TTransfer::bit8, false, kLatin1),
              "=?ISO-8859-1?Q?J=F6rg_=3Cj=40x=2Eorg=3E?= <a@x.org>");
    EXPECT_EQ(EncodeAddressItem(item, '8', TTransfer::bit8, false, kLatin1),
              "J\xF6rg <j@x.org> <a@x.org>");
}

// The address keeps its UTF-8 in all three cases; only the name decides between quoting and
// encoding. Invalid UTF-8 and a control character each lead to a Base64 word, while a comma is
// covered by the quotes.
TEST(EncodeAddressItem, LetterUtf8QuotesUtf8NamesAndEncodesOthers) {
    TIdEMailAddressItem item;
    item.SetAddress("j\xC3\xBCrgen@m\xC3\xBCller.test");
    const auto encoded = [&](const std::string& name) {
        item.SetName(name);
        return EncodeAddressItem(item, kUtf8HeaderLetter, TTransfer::bit8, false, "UTF-8");
    };
    EXPECT_EQ(encoded("M\xC3\xBCller, J\xC3\xBCrgen"),
              "\"M\xC3\xBCller, J\xC3\xBCrgen\" <j\xC3\xBCrgen@m\xC3\xBCller.test>");
    EXPECT_EQ(encoded("M\xFCller"), "=?UTF-8?B?TfxsbGVy?= <j\xC3\xBCrgen@m\xC3\xBCller.test>");
    EXPECT_EQ(encoded("M\xC3\xBCller\x01"),
              "=?UTF-8?B?TcO8bGxlcgE=?= <j\xC3\xBCrgen@m\xC3\xBCller.test>");
}

TEST(EncodeAddressItem, NameTooLongToQuoteOnOneLineBecomesWords) {
    TIdEMailAddressItem item;
    item.SetAddress("a@x.org");
    std::string name;
    // The numbered names and "J. Doe" add up to 1496 characters, too many for one line of 998.
    // Without quotes the name can be folded at its spaces, but then the full stop in "J." is no
    // longer protected and has to be encoded.
    for (int i = 0; i < 200; ++i) {
        name += "Name" + std::to_string(i) + " ";
    }
    name += "J. Doe";
    item.SetName(name);
    const std::string encoded = EncodeAddressItem(item, 'Q', TTransfer::bit8, false, kLatin1);
    EXPECT_TRUE(encoded.starts_with("Name0 Name1 ")) << encoded.substr(0, 40);
    EXPECT_TRUE(encoded.ends_with("Name199 =?ISO-8859-1?Q?J=2E?= Doe <a@x.org>")) << encoded;
    // With its two quotes this name takes 996 characters, so it can still be quoted on a line of
    // its own.
    item.SetName(std::string(994, 'n'));
    EXPECT_EQ(EncodeAddressItem(item, 'Q', TTransfer::bit8, false, kLatin1),
              "\"" + std::string(994, 'n') + "\" <a@x.org>");
}

// RFC 2231 filename* and RFC 2047 name= for names that are not plain ASCII or too long for a
// line; plain names keep their quoted form.
TEST(FileNameParameters, PlainNamesQuotedOthersEncoded) {
    struct Case {
        std::string name;
        char letter;
        std::string charset;
        std::string nameParameter;
        std::string fileNameParameter;
    };
    const std::string euro = "\xE2\x82\xAC rates.txt";
    // The letter selects the encoded word used in name=, while filename* has the same percent form
    // under 'B' and 'Q'. With '8' both parameters carry the raw bytes in quotes. A plain ASCII
    // name stays quoted even if it holds quotes, which are then escaped.
    const Case cases[] = {
        {"report.pdf", 'B', "UTF-8", "name=\"report.pdf\"", "filename=\"report.pdf\""},
        {"a \"b\".txt", 'Q', "ISO-8859-1", "name=\"a \\\"b\\\".txt\"",
         "filename=\"a \\\"b\\\".txt\""},
        {euro, 'B', "UTF-8", "name=\"=?UTF-8?B?4oKsIHJhdGVzLnR4dA==?=\"",
         "filename*=UTF-8''%E2%82%AC%20rates.txt"},
        {"K\xF6ln \"1\".txt", 'Q', "ISO-8859-1", "name=\"=?ISO-8859-1?Q?K=F6ln_=221=22.txt?=\"",
         "filename*=ISO-8859-1''K%F6ln%20%221%22.txt"},
        {euro, '8', "UTF-8", "name=\"" + euro + "\"", "filename=\"" + euro + "\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeNameParameter(c.name, c.letter, c.charset, TTransfer::bit8),
                  c.nameParameter);
        EXPECT_EQ(EncodeFileNameParameter(c.name, c.letter, c.charset, TTransfer::bit8),
                  c.fileNameParameter);
    }
}

TEST(FileNameParameters, LongNamesContinueOnLinesOfAtMost78) {
    std::string name;
    for (int i = 0; i < 100; ++i) {
        name += "\xC3\xBC"; // U+00FC
    }
    name += std::string(1000, 'x') + ".txt";
    const std::string fileName = EncodeFileNameParameter(name, 'B', "UTF-8", TTransfer::bit8);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only the CRLF is skipped here, unlike in SplitAtFolds, so that the indentation stays in the
    // line and counts towards its length.
    for (std::size_t end; (end = fileName.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        lines.push_back(fileName.substr(start, end - start));
    }
    lines.push_back(fileName.substr(start));
    ASSERT_GT(lines.size(), 10u);
    EXPECT_TRUE(lines[0].starts_with("filename*0*=UTF-8''%C3%BC%C3%BC")) << lines[0];
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The result starts without the indentation that the later lines carry. Adding eight
        // spaces to the first line makes it count as it would in the header and lets one set of
        // checks serve all lines.
        const std::string line = i == 0 ? "        " + lines[0] : lines[i];
        EXPECT_LE(line.size(), 78u) << line;
        const std::string attribute = "filename*" + std::to_string(i) + "*=";
        EXPECT_EQ(line.find("        " + attribute), 0u) << line;
        // Every part but the last ends in a semicolon, which separates it from the next numbered
        // parameter.
        EXPECT_EQ(line.back() == ';', i + 1 < lines.size()) << line;
        // What is left after removing the eight spaces, the attribute with its number and the
        // semicolon is the bare value of the part.
        joined += line.substr(8 + attribute.size(),
                              line.size() - 8 - attribute.size() - (i + 1 < lines.size() ? 1 : 0));
    }
    std::string percentEncoded;
    for (int i = 0; i < 100; ++i) {
        percentEncoded += "%C3%BC";
    }
    // The charset prefix appears once, in part 0, and the joined parts give the complete
    // percent-encoded name.
    EXPECT_EQ(joined, "UTF-8''" + percentEncoded + std::string(1000, 'x') + ".txt");

    // A name of plain ASCII letters is encoded as well once it is too long for a line.
    const std::string plainLong(1000, 'y');
    EXPECT_TRUE(EncodeFileNameParameter(plainLong, 'Q', "ISO-8859-1", TTransfer::bit8)
                    .starts_with("filename*0*=ISO-8859-1''yyy"));
    const std::string nameParameter =
        EncodeNameParameter(plainLong, 'Q', "ISO-8859-1", TTransfer::bit8);
    ASSERT_TRUE(nameParameter.starts_with("name=\"=?ISO-8859-1?Q?yyy"));
    EXPECT_TRUE(nameParameter.ends_with("yy?=\""));
    // Six characters, name=" with its opening quote, are cut in front and the closing quote
    // behind, which leaves the folded encoded words.
    for (const std::string& word :
         SplitAtFolds(nameParameter.substr(6, nameParameter.size() - 7))) {
        EXPECT_LE(word.size(), 75u);
    }
    EXPECT_EQ(DecodeHeader(nameParameter.substr(6, nameParameter.size() - 7)), plainLong);
}

TEST(EncodeAddressList, JoinsItemsWithCommaAndSpace) {
    TIdEMailAddressList list;
    EXPECT_EQ(EncodeAddressList(list, 'Q', TTransfer::bit8, false, kLatin1), "");
    // The first address has no name and the flag is false, so it is written bare; the second has
    // its name quoted.
    list.SetListText("a@x.org, John <b@y.org>");
    EXPECT_EQ(EncodeAddressList(list, 'Q', TTransfer::bit8, false, kLatin1),
              "a@x.org, \"John\" <b@y.org>");
}

TEST(EncodeIso2022Jp, ConvertsShiftJis) {
    struct Case {
        const char* name;
        std::string sjis;
        std::string jis;
    };
    // These escape sequences switch to two-byte JIS characters and back to ASCII. Adjacent
    // two-byte characters share one pair of them.
    const std::string in = "\x1b$B";
    const std::string out = "\x1b(B";
    // For 82 A0 the lead gives (82 - 81) * 2 + 21 = 23 in hex, a trail from 9F up adds one to make
    // 24, and A0 - 7E is 22. Half-width kana become full-width, and a following voicing mark
    // merges with its kana where a combined character exists: B6 DE gives 25 2C, but B1 DE keeps
    // the mark as 21 2B. Bytes that cannot be converted vanish without leaving escape sequences,
    // and a bad trail byte is dropped with its lead.
    const Case cases[] = {
        {"ascii", "plain text", "plain text"},
        {"hiragana a", "\x82\xA0", in + "\x24\x22" + out},
        {"run between ascii",
         "a\x82\xA0\x88\x9F"
         "b",
         "a" + in + "\x24\x22\x30\x21" + out + "b"},
        {"lead E0", "\xE0\x40", in + "\x5F\x21" + out},
        {"lead EF last", "\xEF\xFC", in + "\x7E\x7E" + out},
        {"trail 80", "\x81\x80", in + "\x21\x60" + out},
        {"half-width ka", "\xB6", in + "\x25\x2B" + out},
        {"ka voiced", "\xB6\xDE", in + "\x25\x2C" + out},
        {"ha semi-voiced", "\xCA\xDF", in + "\x25\x51" + out},
        {"ho voiced", "\xCE\xDE", in + "\x25\x5C" + out},
        {"u voiced", "\xB3\xDE", in + "\x25\x74" + out},
        {"a with mark kept", "\xB1\xDE", in + "\x25\x22\x21\x2B" + out},
        {"ka semi-voiced kept", "\xB6\xDF", in + "\x25\x2B\x21\x2C" + out},
        {"punctuation", "\xA1\xA2\xA3\xA4\xA5\xB0",
         in + "\x21\x23\x21\x56\x21\x57\x21\x22\x21\x26\x21\x3C" + out},
        {"dropped bytes",
         "a\x80\xA0\xFD\xFE\xFF"
         "b",
         "ab"},
        {"user-defined pair",
         "a\xF0\x40"
         "b",
         "ab"},
        {"bad trail",
         "a\x82\x20"
         "b",
         "ab"},
        {"lead at end", "a\x82", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeIso2022Jp(c.sjis), c.jis) << c.name;
    }
}

TEST(DecodeHeader, DecodesOnlyIsoWindowsKoiCharsetsOrNul) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // Decoded words yield the bytes of their own charset without conversion, so KOI8-R "wQ==" is
    // simply C1. The charset name matches in either letter case, a UTF-8 word is returned
    // untouched, and the space between two adjacent encoded words disappears. The NUL case passes
    // its length, because the literal would otherwise end after the "a".
    const Case cases[] = {
        {"plain", "plain"},
        {"=?UTF-8?Q?a_b?=", "=?UTF-8?Q?a_b?="},
        {"x =?ISO-8859-1?Q?a_b?= =?iso-8859-1?B?Yw==?= y", "x a bc y"},
        {"=?windows-1252?Q?=E4?=", "\xE4"},
        {"=?KOI8-R?B?wQ==?=", "\xC1"},
        {std::string("a\0b", 3), "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeHeader(c.text), c.decoded) << c.text;
    }
}

} // namespace
