/*
 * Reads and writes replies whose lines start with a three-digit code, the fourth character telling
 * whether more lines follow. Parsing takes the code from the first line only and drops the first
 * four characters of every line; formatting puts code and separator back.
 */
#include "smtp/IdReplyRFC.h"

#include "net/IdExceptionCore.h"
#include "protocols/IdGlobal.h"

bool TIdReplyRFC::IsValidReplyCode(const std::string& code) const {
    if (TrimText(code).empty()) {
        return true;
    }
    int32_t value = ReplyCodeToInt(code);
    return value >= 100 && value <= 999;
}

const StringList& TIdReplyRFC::FormatReplyLines() {
    return FormatWithMarker("", "");
}

const StringList& TIdReplyRFC::FormatWithMarker(const std::string& marker,
                                                const std::string& suffix) {
    StringList& lines = FormattedReply();
    const std::string code = std::to_string(CodeValue());
    if (CodeValue() < 1) {
        lines.AddStrings(Text());
    } else if (Text().IsEmpty()) {
        lines.Add(code + suffix);
    } else {
        for (int i = 0; i < Text().Count(); ++i) {
            // With code 250, the texts "a" and "b" become "250-a" and "250 b".
            const char* separator = i + 1 < Text().Count() ? "-" : " ";
            lines.Add(code + separator + marker + Text()[i]);
        }
    }
    return lines;
}

void TIdReplyRFC::ParseReplyLines(const StringList& lines) {
    Clear();
    if (lines.IsEmpty()) {
        return;
    }
    SetCode(TrimText(lines[0].substr(0, 3)));
    for (const std::string& line : lines) {
        Text().Add(LineText(line));
    }
}

bool TIdReplyRFC::IsLastReplyLine(const std::string& line) const {
    // The length test must come first, as line[3] needs a fourth character; a bare "250" therefore
    // ends a reply.
    return line.size() < 4 || line[3] == ' ';
}

void TIdReplyRFC::RaiseAsError() const {
    throw EIdReplyRFCError(CodeValue(), Text().Text());
}

bool TIdReplyRFC::HasReply() const {
    return CodeValue() >= 1 || !Text().IsEmpty();
}

void TIdReplyRFC::AssignTo(TIdReply& target) const {
    if (auto* rfc = dynamic_cast<TIdReplyRFC*>(&target)) {
        // An empty code has CodeValue 0 and is stored as "0", which SetCode would refuse with an
        // exception.
        rfc->StoreCode(std::to_string(CodeValue()));
        rfc->SetText(Text());
    } else {
        TIdReply::AssignTo(target);
    }
}

std::string TIdReplyRFC::LineText(const std::string& line) {
    return line.size() > 4 ? line.substr(4) : std::string();
}
