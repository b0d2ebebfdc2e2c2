/*
 * Converts HTML to plain text lines in one pass, without building a tree. Convert walks the input
 * and sends each piece to ReadMarkup, ReadReference or AddCharacter; these share the read
 * position, the line being built and a flag for a blank that is still due. Tags only end lines,
 * mark blanks, switch preformatted mode or skip hidden content. Surplus empty lines are tolerated
 * along the way and removed by Tidied at the end.
 */
#include "app/HtmlText.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "protocols/IdGlobal.h"

namespace {

/// Elements whose start and end begin a paragraph (an empty line before and after).
constexpr std::string_view ParagraphElements[] = {
    "p",  "h1", "h2",    "h3",  "h4",      "h5",     "h6",      "blockquote", "ul",
    "ol", "dl", "table", "pre", "address", "figure", "section", "article"};
/// Elements whose start and end begin a line.
constexpr std::string_view LineElements[] = {"div",   "li",     "tr",     "dt",     "dd",
                                             "hr",    "header", "footer", "nav",    "main",
                                             "aside", "form",   "title",  "caption"};
/// Elements whose content is not text a reader sees.
constexpr std::string_view HiddenElements[] = {"head", "script", "style", "template"};
/// Elements that separate what is on either side, like a blank.
constexpr std::string_view SeparatingElements[] = {"td", "th", "img"};

/// The named character references of the text an author types most.
constexpr std::pair<std::string_view, char32_t> NamedReferences[] = {
    {"amp", U'&'},        {"lt", U'<'},          {"gt", U'>'},         {"quot", U'"'},
    {"apos", U'\''},      {"nbsp", U'\u00A0'},   {"copy", U'\u00A9'},  {"reg", U'\u00AE'},
    {"euro", U'\u20AC'},  {"hellip", U'\u2026'}, {"mdash", U'\u2014'}, {"ndash", U'\u2013'},
    {"laquo", U'\u00AB'}, {"raquo", U'\u00BB'},  {"lsquo", U'\u2018'}, {"rsquo", U'\u2019'},
    {"ldquo", U'\u201C'}, {"rdquo", U'\u201D'},  {"bull", U'\u2022'},  {"middot", U'\u00B7'},
    {"times", U'\u00D7'}, {"deg", U'\u00B0'},    {"shy", U'\u00AD'}};

template <size_t N> bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// The code point in UTF-8, or as one byte when below 256 and "?" otherwise.
std::string Encode(char32_t code, bool utf8) {
    // Outside UTF-8, U+00E9 becomes the single byte E9 and the euro sign becomes "?".
    if (!utf8) {
        return std::string(1, code < 256 ? static_cast<char>(code) : '?');
    }
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // For U+20AC the three bytes are E2 (0x20AC >> 12 is 2), 82 and AC.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// Holds only a view of the HTML, which must outlive the converter. The position and lines are not
// reset, so an object serves one conversion.
class HtmlTextConverter {
public:
    HtmlTextConverter(std::string_view html, bool utf8) : FHtml(html), FUtf8(utf8) {}

    std::vector<std::string> Convert() {
        while (FPos < FHtml.size()) {
            const char c = FHtml[FPos];
            // Each turn of the loop moves FPos forward, which is what ends it. When ReadMarkup
            // returns false it has not moved, and the "<" is added below as text.
            if (c == '<' && ReadMarkup()) {
                continue;
            }
            if (c == '&') {
                ReadReference();
                continue;
            }
            // Bytes are copied as they are, so a multi-byte character passes through unchanged;
            // the utf8 flag affects only decoded references.
            AddCharacter(c);
            ++FPos;
        }
        EndLine();
        return Tidied();
    }

private:
    /// A tag, comment or declaration at FPos; false when the "<" is text.
    bool ReadMarkup() {
        if (FHtml.substr(FPos, 4) == "<!--") {
            const size_t end = FHtml.find("-->", FPos + 4);
            // An unclosed comment takes the rest of the input.
            FPos = end == std::string_view::npos ? FHtml.size() : end + 3;
            return true;
        }
        const size_t start = FPos + 1;
        const bool closing = start < FHtml.size() && FHtml[start] == '/';
        const size_t nameStart = closing ? start + 1 : start;
        // A letter, digit, "!" or "?" must follow directly, so the "<" in "a < b" stays text.
        // Declarations such as "<!DOCTYPE html>" get an empty name, which matches no element, and
        // simply vanish.
        if (nameStart >= FHtml.size() || !(IsAsciiLetterOrDigit(FHtml[nameStart]) ||
                                           FHtml[nameStart] == '!' || FHtml[nameStart] == '?')) {
            return false;
        }
        size_t nameEnd = nameStart;
        while (nameEnd < FHtml.size() && IsAsciiLetterOrDigit(FHtml[nameEnd])) {
            ++nameEnd;
        }
        const std::string name = LowerCaseAscii(FHtml.substr(nameStart, nameEnd - nameStart));
        // FPos must be past the tag before Element runs, because SkipContent searches from there.
        FPos = TagEnd(nameEnd);
        Element(name, closing);
        return true;
    }

    /// The position after the ">" that ends a tag whose name ends at pos; quoted attribute
    /// values may hold ">".
    size_t TagEnd(size_t pos) const {
        char quote = 0;
        for (; pos < FHtml.size(); ++pos) {
            const char c = FHtml[pos];
            if (quote != 0) {
                // Only the quote character that opened the value closes it, so in alt="it's > 1"
                // neither the apostrophe nor the ">" ends anything.
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return pos + 1;
            }
        }
        return FHtml.size();
    }

    void Element(const std::string& name, bool closing) {
        if (name == "br") {
            // Pushes the line even when it is empty, unlike EndLine, so that two br in a row leave
            // an empty line.
            FLines.push_back(std::exchange(FLine, {}));
            FSpace = false;
        } else if (IsOneOf(name, ParagraphElements)) {
            EndParagraph();
            if (name == "pre") {
                // A stray end tag cannot take the depth below zero, which would make a later pre
                // element count as none.
                FPre = closing ? std::max(0, FPre - 1) : FPre + 1;
            }
        } else if (IsOneOf(name, LineElements)) {
            EndLine();
        } else if (IsOneOf(name, SeparatingElements)) {
            // At the start of a line no blank is due, so the first cell of a row is not indented.
            FSpace = !FLine.empty();
        } else if (!closing && IsOneOf(name, HiddenElements)) {
            SkipContent(name);
        }
    }

    /// Moves past the end tag of the element.
    void SkipContent(const std::string& name) {
        // Searches a lower-case copy so that the end tag matches in any letter case. The offset
        // found is relative to FPos.
        const std::string html = LowerCaseAscii(FHtml.substr(FPos));
        const size_t end = html.find("</" + name);
        // Skips "</" and the name, 2 + 5 characters for "style", then runs to the closing ">".
        // Without an end tag, the rest of the input is dropped.
        FPos = end == std::string::npos ? FHtml.size() : TagEnd(FPos + end + 2 + name.size());
    }

    /// A character reference at FPos ("&" and a name or number and ";"), decoded; a "&" that
    /// begins none is text.
    void ReadReference() {
        const size_t semicolon = FHtml.find(';', FPos);
        // The ";" may be at most 10 characters after the "&". Beyond that, or with none, the body
        // is empty, which ReferenceCode never accepts, so the npos position is not used below.
        const std::string_view body = semicolon == std::string_view::npos || semicolon - FPos > 10
                                          ? std::string_view()
                                          : FHtml.substr(FPos + 1, semicolon - FPos - 1);
        const std::optional<char32_t> code = ReferenceCode(body);
        if (!code) {
            AddCharacter('&');
            ++FPos;
            return;
        }
        // Goes straight to AddText, so a decoded "<" is not read as markup and a decoded blank or
        // line feed is not collapsed as white space.
        AddText(Encode(*code, FUtf8));
        FPos = semicolon + 1;
    }

    static std::optional<char32_t> ReferenceCode(std::string_view body) {
        if (body.size() >= 2 && body[0] == '#') {
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            uint32_t code = 0;
            for (const char c : digits) {
                const int digit = c >= '0' && c <= '9'          ? c - '0'
                                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                : -1;
                if (digit < 0) {
                    return std::nullopt;
                }
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
                // Checked after each digit, so the number cannot overflow: at most 0x10FFFF enters
                // a step, and that times 16 plus 15 still fits 32 bits. "#x20AC" grows through 2,
                // 0x20 and 0x20A to 0x20AC.
                if (code > 0x10FFFF) {
                    return U'\uFFFD';
                }
            }
            // Zero and the surrogates D800 to DFFF become U+FFFD, whereas "&#x;" has no digits and
            // stays text.
            const bool usable = !digits.empty() && code != 0 && (code < 0xD800 || code > 0xDFFF);
            return digits.empty() ? std::nullopt
                                  : std::optional<char32_t>(usable ? code : U'\uFFFD');
        }
        for (const auto& [name, code] : NamedReferences) {
            // Case matters: "&amp;" is decoded, "&AMP;" is left as typed.
            if (name == body) {
                return code;
            }
        }
        return std::nullopt;
    }

    void AddCharacter(char c) {
        if (FPre > 0) {
            // Line feeds end the line even when it is empty, keeping blank lines in preformatted
            // text. Dropping the CR makes CR LF count as one line end.
            if (c == '\n') {
                FLines.push_back(std::exchange(FLine, {}));
            } else if (c != '\r') {
                FLine += c;
            }
            return;
        }
        if (IsHtmlSpace(c)) {
            // White space is only noted here and written by AddText once text follows. So "a \n b"
            // gives "a b", and blanks at the start or end of a line never appear.
            FSpace = !FLine.empty();
            return;
        }
        AddText(std::string(1, c));
    }

    void AddText(const std::string& text) {
        if (FSpace && FPre == 0) {
            FLine += ' ';
        }
        FSpace = false;
        FLine += text;
    }

    // Does nothing to an empty line, so nested line elements such as div in div add no empty
    // lines.
    void EndLine() {
        if (!FLine.empty()) {
            FLines.push_back(std::exchange(FLine, {}));
        }
        FSpace = false;
    }

    void EndParagraph() {
        EndLine();
        // The empty string is the gap between paragraphs. "</p><p>" adds two, which Tidied reduces
        // to one.
        FLines.emplace_back();
    }

    /// Without blanks at line ends, runs of empty lines as one, none at the start or end.
    std::vector<std::string> Tidied() const {
        std::vector<std::string> lines;
        for (const std::string& line : FLines) {
            std::string tidy = TrimRightText(line);
            // An empty line is kept only after a line with text: "", "a", "", "", "b", "" becomes
            // "a", "", "b", "", and the loop below removes the last.
            if (!tidy.empty() || (!lines.empty() && !lines.back().empty())) {
                lines.push_back(std::move(tidy));
            }
        }
        while (!lines.empty() && lines.back().empty()) {
            lines.pop_back();
        }
        return lines;
    }

    std::string_view FHtml;
    bool FUtf8;
    size_t FPos = 0;
    std::vector<std::string> FLines;
    std::string FLine;
    /// A blank is due before the next text.
    bool FSpace = false;
    /// Depth of pre elements: white space kept.
    int FPre = 0;
};

} // namespace

std::vector<std::string> HtmlToTextLines(std::string_view html, bool utf8) {
    return HtmlTextConverter(html, utf8).Convert();
}
