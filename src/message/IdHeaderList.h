// The header lines of a message or a message part (RFC 5322 section 2.2): header lines
// "Name: value" and the continuation lines that follow them, looked up by name.
#pragma once

#include <string>
#include <string_view>

#include "net/IdExceptionCore.h"
#include "platform/StringList.h"

/// A header name or value holds a line break that would start a header line of its own.
VELTRO_DECLARE_EXCEPTION(EIdHeaderLineBreak, EIdMessageException)

/// An ordered list of physical header lines. A line that begins with a space or a tab
/// continues the header line above it. Duplicate names are allowed; lookups find the first.
class TIdHeaderList : public StringList {
public:
    TIdHeaderList() = default;

    /// Written between name and value when a value is set: ": ".
    const std::string& NameValueSeparator() const { return FNameValueSeparator; }
    /// False: NameAt returns names in upper case.
    bool CaseSensitive() const { return FCaseSensitive; }
    /// True: reading a value joins its continuation lines.
    bool UnfoldLines() const { return FUnfoldLines; }
    /// True: setting a value folds the line and replaces the old continuation lines.
    bool FoldLines() const { return FFoldLines; }
    /// The column after which a line is folded: 78 (RFC 5322 section 2.1.1).
    int FoldLength() const { return FFoldLength; }

    /// The text of the line before its first colon, upper-cased unless CaseSensitive;
    /// "" when the line has no colon.
    std::string NameAt(int index) const;
    /// Index of the first line whose name equals name ignoring case, or -1.
    int IndexOfName(std::string_view name) const;
    /// The value of the header at index with its continuation lines joined, trimmed; "" for
    /// an index outside the list.
    std::string ValueAt(int index) const;
    /// The value of the first header of that name, or "".
    std::string Value(std::string_view name) const { return ValueAt(IndexOfName(name)); }
    /// Sets the header in place (a new name goes to the end), folded; an empty value removes
    /// it with its continuation lines. A CR or LF in the name or value that would start
    /// anything but a non-blank continuation line raises EIdHeaderLineBreak, and the list
    /// is left unchanged.
    void SetValue(const std::string& name, const std::string& value);
    /// The physical lines into which text is folded at FoldLength.
    StringList FoldLine(const std::string& text) const;
    /// Deletes the continuation lines that follow the line at index.
    void DeleteContinuationLines(int index);

private:
    std::string FNameValueSeparator = ": ";
    bool FCaseSensitive = false;
    bool FUnfoldLines = true;
    bool FFoldLines = true;
    int FFoldLength = 78;
};

/// Wraps text at the last break character before the column passes maxColumn, inserting
/// breakText there; nothing inside double quotes is broken, and breakText already present in
/// the text is kept as a break.
std::string WrapText(const std::string& text, const std::string& breakText,
                     std::string_view breakChars, int maxColumn);

/// Raises EIdHeaderLineBreak when the header line text holds a CR or LF that does not start
/// a continuation line (CR LF, then a space or a tab, then a non-blank character): such a
/// break would let a value start a header line of its own or end the header block.
void CheckHeaderLineBreaks(std::string_view lineText);
