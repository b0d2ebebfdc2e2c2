// Replies of the RFC 5321 family: a three-digit code on every line, "-" after it on every
// line but the last (RFC 5321 section 4.2).
#pragma once

#include "smtp/IdReply.h"

class TIdReplyRFC : public TIdReply {
public:
    using TIdReply::TIdReply;

    /// Valid: empty or blank, or a decimal number from 100 to 999.
    bool IsValidReplyCode(const std::string& code) const override;
    /// One line per text line: code, "-" ("" for the last line) and the text; the code alone
    /// when there is no text; the bare text lines when the code is below 1.
    const StringList& FormatReplyLines() override;
    /// Code: the first three characters of the first line, trimmed. Text: every line from its
    /// fifth character on.
    void ParseReplyLines(const StringList& lines) override;
    /// A line shorter than four characters, or one whose fourth character is a space.
    bool IsLastReplyLine(const std::string& line) const override;
    /// Raises EIdReplyRFCError with CodeValue and the text lines, each followed by CR LF.
    [[noreturn]] void RaiseAsError() const override;
    /// A code of at least 1, or any text line.
    bool HasReply() const override;

protected:
    /// Into another RFC reply: the decimal CodeValue is stored unvalidated, Text copied.
    void AssignTo(TIdReply& target) const override;
    /// The formatted lines with an optional marker (e.g. an enhanced status code and a space)
    /// after each code and separator; a reply without text gives code + suffix alone.
    const StringList& FormatWithMarker(const std::string& marker, const std::string& suffix);
    /// The text of each line from its fifth character on.
    static std::string LineText(const std::string& line);
};
