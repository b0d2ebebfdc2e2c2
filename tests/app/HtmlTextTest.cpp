// The text made from an HTML version for readers of text-only mail.
#include "app/HtmlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One HTML input with the lines expected from it; name is printed when the comparison fails.
struct Case {
    const char* name;
    std::string html;
    // Decides how character references are written: as UTF-8 sequences, or as single bytes, where
    // &#233; becomes 0xE9 and &#8364;, too large for a byte, becomes a question mark.
    bool utf8;
    std::vector<std::string> lines;
};

// Paragraphs are set apart by an empty line, list items and table rows only by a line break. A
// reference that cannot be decoded stays as typed, but &#0; becomes U+FFFD.
const Case kCases[] = {
    {"paragraphs and inline tags",
     "<p>Hello <b>dear</b>\n  reader,</p><p>the  figures\tfollow.</p>",
     true,
     {"Hello dear reader,", "", "the figures follow."}},
    {"a whole document: head, style and script are not text",
     "<!DOCTYPE html><html><head><title>Report</title><style>p { color: red }</style></head>"
     "<body>Line one<br>Line two<br><br>after<script>if (a<b) x();</script></body></html>",
     true,
     {"Line one", "Line two", "", "after"}},
    {"list items and table rows on lines of their own, cells apart",
     "<ul><li>one</li><li>two</li></ul><table><tr><td>a</td><td>b</td></tr>"
     "<tr><th>c</th><td>d</td></tr></table>",
     true,
     {"one", "two", "", "a b", "c d"}},
    {"character references in UTF-8",
     "&lt;tag&gt; &amp; &quot;q&quot; &euro;&#8364;&#x41;&nbsp;x &#0; &bogus; a & b",
     true,
     {"<tag> & \"q\" \xe2\x82\xac\xe2\x82\xac"
      "A\xc2\xa0x \xef\xbf\xbd &bogus; a & b"}},
    {"character references as single bytes for another character set",
     "caf&eacute;&#233;&#8364;",
     false,
     {"caf&eacute;\xe9?"}},
    {"pre keeps its white space", "<pre>a  b\n  c</pre>d", true, {"a  b", "  c", "", "d"}},
    {"comments and quoted > in attributes",
     "x<!-- <p>hidden</p> --><a href=\"a>b\" title='c>d'>link</a> < y",
     true,
     {"xlink < y"}},
    {"nothing but markup", "<html><body><p></p></body></html>", true, {}},
};

TEST(HtmlToTextLines, TagsRemovedReferencesDecodedBlocksOnLines) {
    for (const Case& c : kCases) {
        // Whole vectors are compared, so a stray blank line at either end fails too; markup
        // without text must give no lines rather than one empty line.
        EXPECT_EQ(HtmlToTextLines(c.html, c.utf8), c.lines) << c.name;
    }
}

} // namespace
