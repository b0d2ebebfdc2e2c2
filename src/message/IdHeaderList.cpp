/*
 * Keeps headers as physical lines and converts between these and whole values. SetValue builds the
 * line, lets CheckHeaderLineBreaks reject it before the list changes, then has FoldLine split it
 * with the help of WrapText and puts the pieces in place of the old lines. ValueAt reverses this
 * by joining the continuation lines below a header. Both directions rely on a leading space or tab
 * to mark a continuation.
 */
#include "message/IdHeaderList.h"

#include <algorithm>

#include "net/IdResourceStrings.h"
#include "protocols/IdGlobal.h"

namespace {

bool IsContinuation(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

/// Whether the piece after a CR LF continues the header: a blank first, something non-blank
/// later (a blank-only piece would become an empty line, the end of the header block).
bool IsSoundContinuation(std::string_view piece) {
    return IsContinuation(piece) && !HasLineBreak(piece) &&
           std::any_of(piece.begin(), piece.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 32; });
}

} // namespace

void CheckHeaderLineBreaks(std::string_view lineText) {
    std::size_t end = lineText.find("\r\n");
    // Without a CR LF, end is npos and the whole text is one piece. A CR or LF left inside a piece
    // is unpaired and makes the text unsound.
    bool sound = !HasLineBreak(lineText.substr(0, end));
    while (sound && end != std::string_view::npos) {
        std::size_t start = end + 2;
        end = lineText.find("\r\n", start);
        // "X: a\r\n b" passes. "X: a\r\nBcc: b" fails because its second piece starts with "B",
        // and a CR LF at the very end fails because the piece after it is empty.
        sound = IsSoundContinuation(
            lineText.substr(start, end == std::string_view::npos ? end : end - start));
    }
    if (!sound) {
        // Stopping at a line break as well as a colon keeps breaks out of the exception message.
        std::string_view name = lineText.substr(0, lineText.find_first_of(":\r\n"));
        RaiseError<EIdHeaderLineBreak>(Format(RSHeaderLineBreak, {name}));
    }
}

// With "aaa bbb cccc", a blank as break character and maxColumn 9, the ninth character takes col
// to 10 while breakPos is 8: "aaa bbb " is written, then breakText, and "cccc" begins the next
// line. A word longer than maxColumn stays whole.
std::string WrapText(const std::string& text, const std::string& breakText,
                     std::string_view breakChars, int maxColumn) {
    // Positions count from 1 as in the text functions; T(i) is the character at i.
    const auto n = static_cast<int>(text.size());
    auto T = [&text](int i) { return text[static_cast<std::size_t>(i - 1)]; };
    auto isBreakChar = [breakChars](char c) {
        return breakChars.find(c) != std::string_view::npos;
    };
    auto piece = [&text](int from, int to) {
        return text.substr(static_cast<std::size_t>(from - 1),
                           static_cast<std::size_t>(to - from + 1));
    };
    const auto breakLength = static_cast<int>(breakText.size());
    int col = 1;
    int pos = 1;
    // The first position not yet written to result; breakPos is the latest place where the line
    // may be broken.
    int linePos = 1;
    int breakPos = 0;
    bool inQuote = false;
    bool existing = false;
    std::string result;
    while (pos <= n) {
        const char c = T(pos);
        if (!breakText.empty() && c == breakText[0]) {
            if (!inQuote) {
                existing =
                    StartsWithNoCase(text.substr(static_cast<std::size_t>(pos - 1)), breakText);
                if (existing) {
                    // Moves to the last character of the break, so that it is written with the
                    // piece below and no second one is inserted.
                    pos += breakLength - 1;
                    breakPos = pos;
                }
            }
        } else if (isBreakChar(c)) {
            if (!inQuote) {
                breakPos = pos;
            }
        } else if (c == '"') {
            inQuote = !inQuote;
        }
        ++pos;
        ++col;
        if (!inQuote && (existing || (col > maxColumn && breakPos > linePos))) {
            // Characters after the break now belong to the new line. In the example pos is 10, so
            // col restarts at 2 for the one "c" already scanned.
            col = pos - breakPos;
            result += piece(linePos, breakPos);
            if (c != '"') {
                // Only the scan skips ahead; linePos still follows breakPos, so the skipped
                // characters stay in the result.
                while (pos <= n && (isBreakChar(T(pos)) || T(pos) == '\r' || T(pos) == '\n')) {
                    ++pos;
                }
            }
            if (!existing && pos < n) {
                result += breakText;
            }
            ++breakPos;
            linePos = breakPos;
            existing = false;
        }
    }
    return result + piece(linePos, n);
}

std::string TIdHeaderList::NameAt(int index) const {
    const std::string& line = Strings(index);
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    std::string name = line.substr(0, colon);
    return FCaseSensitive ? name : UpperCaseAscii(name);
}

int TIdHeaderList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        // A continuation line with a colon yields a name with a leading blank, so it does not
        // match an ordinary header name.
        if (TextEqualsNoCase(NameAt(i), name)) {
            return i;
        }
    }
    return -1;
}

std::string TIdHeaderList::ValueAt(int index) const {
    if (index < 0 || index >= Count()) {
        return {};
    }
    const std::string& line = Strings(index);
    // NameAt serves only for its length, plus 1 for the colon; the limit keeps substr within an
    // empty line.
    std::string value = line.substr(std::min(NameAt(index).size() + 1, line.size()));
    for (int i = index + 1; FUnfoldLines && i < Count() && IsContinuation(Strings(i)); ++i) {
        // The lines "Subject: a" and " b" read as "a b".
        value = TrimText(value) + " " + TrimText(Strings(i));
    }
    return TrimText(value);
}

void TIdHeaderList::SetValue(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) {
            if (FFoldLines) {
                DeleteContinuationLines(i);
            }
            Delete(i);
        }
        return;
    }
    std::string line = name + FNameValueSeparator + value;
    // Has to run before Add, Put or any deletion, so that an exception finds the list untouched.
    CheckHeaderLineBreaks(line);
    if (i < 0) {
        i = Add({});
    }
    if (!FFoldLines) {
        Put(i, line);
        return;
    }
    // Old continuation lines left behind would be read as part of the new value.
    DeleteContinuationLines(i);
    StringList lines = FoldLine(line);
    // FoldLine returns at least one line, so lines[0] exists.
    Put(i, lines[0]);
    for (int k = 1; k < lines.Count(); ++k) {
        Insert(i + k, lines[k]);
    }
}

StringList TIdHeaderList::FoldLine(const std::string& text) const {
    // The split below removes CR LF but leaves the space, which marks the next line as a
    // continuation. Breaks already in the text are split the same way.
    std::string wrapped = WrapText(text, "\r\n ", " \t,", FFoldLength);
    StringList lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = wrapped.find("\r\n", start);
        std::string line = TrimRightText(std::string_view(wrapped).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        // A piece of blanks alone would be an empty line, which ends the header block; it
        // is left out (unfolding would have reduced it to white space anyway).
        if (lines.IsEmpty() || !line.empty()) {
            lines.Add(line);
        }
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 2;
    }
}

void TIdHeaderList::DeleteContinuationLines(int index) {
    while (index + 1 < Count() && IsContinuation(Strings(index + 1))) {
        // The following line moves up to the same index, so the index does not advance.
        Delete(index + 1);
    }
}
