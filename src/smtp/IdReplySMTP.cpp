/*
 * Adds an enhanced status code to the three-digit replies. Parsing strips a leading "c.s.d" word
 * from each text line into one shared FEnhancedCode, so the last line that has such a word
 * decides; formatting writes that code back into every line. Validation and parsing split the text
 * with the same helpers, so whatever IsValidEnhancedCode accepts can be taken apart by
 * SetReplyAsStr.
 */
#include "smtp/IdReplySMTP.h"

#include <charconv>

#include "net/IdResourceStrings.h"
#include "protocols/IdGlobal.h"

namespace {

bool IsDecimal(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

/// The value of a decimal text; 0 when it does not fit into 32 bits.
uint32_t DecimalValue(const std::string& text) {
    uint32_t value = 0;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

// Without a space, find gives npos and substr returns the whole text; a leading space gives an
// empty word.
std::string FirstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

struct CodeParts {
    std::string Class, Subject, Details;
};

/// Splits "c.s.d" at its first two full stops; the details are everything after the second.
CodeParts SplitCode(std::string word) {
    CodeParts parts;
    parts.Class = CutAtDelimiter(word, ".");
    parts.Subject = CutAtDelimiter(word, ".");
    parts.Details = word;
    return parts;
}

} // namespace

void TIdSMTPEnhancedCode::SetStatusClass(uint32_t value) {
    RaiseUnless<EIdSMTPReplyInvalidClass>(value == 2 || value == 4 || value == 5,
                                          RSSMTPReplyInvalidClass);
    FStatusClass = value;
}

void TIdSMTPEnhancedCode::SetAvailable(bool value) {
    // Setting true again must not reset a code already present to 2.0.0.
    if (value == FAvailable) {
        return;
    }
    FAvailable = value;
    if (value) {
        FStatusClass = 2;
        FSubject = 0;
        FDetails = 0;
    }
}

std::string TIdSMTPEnhancedCode::ReplyAsStr() const {
    if (!FAvailable) {
        return "";
    }
    return std::to_string(FStatusClass).substr(0, 1) + "." + std::to_string(FSubject).substr(0, 3) +
           "." + std::to_string(FDetails).substr(0, 3);
}

void TIdSMTPEnhancedCode::SetReplyAsStr(const std::string& text) {
    RaiseUnless<EIdSMTPReplyInvalidReplyString>(IsValidEnhancedCode(text),
                                                RSSMTPReplyInvalidReplyStr);
    if (TrimText(text).empty()) {
        // Only the flag changes; the three numbers keep their old values but ReplyAsStr no longer
        // shows them.
        FAvailable = false;
        return;
    }
    CodeParts parts = SplitCode(FirstWord(text));
    FStatusClass = DecimalValue(parts.Class);
    FSubject = DecimalValue(parts.Subject);
    FDetails = DecimalValue(parts.Details);
    // Set directly, because SetAvailable(true) could overwrite the numbers just stored with 2.0.0.
    FAvailable = true;
}

bool TIdSMTPEnhancedCode::IsValidEnhancedCode(const std::string& text) {
    if (TrimText(text).empty()) {
        return true;
    }
    // The class is one digit; a longer first part would give a class that cannot be written
    // back or copied (RFC 3463: class = "2" / "4" / "5").
    CodeParts parts = SplitCode(FirstWord(text));
    return (parts.Class == "2" || parts.Class == "4" || parts.Class == "5") &&
           IsDecimal(parts.Subject) && IsDecimal(parts.Details);
}

void TIdSMTPEnhancedCode::Assign(const TIdSMTPEnhancedCode& source) {
    // The class is 2, 4 or 5 even in an unavailable code, as it starts at 2 and each setter keeps
    // it in that set, so copying an absent code does not raise.
    SetStatusClass(source.FStatusClass);
    FSubject = source.FSubject;
    FDetails = source.FDetails;
    FAvailable = source.FAvailable;
}

EIdSMTPReplyError::EIdSMTPReplyError(int32_t replyCode, const std::string& message,
                                     const TIdSMTPEnhancedCode& enhancedCode)
    : EIdReplyRFCError(replyCode, message) {
    // An absent code travels as "", which SetReplyAsStr turns back into an absent code.
    FEnhancedCode.SetReplyAsStr(enhancedCode.ReplyAsStr());
}

const StringList& TIdReplySMTP::FormatReplyLines() {
    if (!FEnhancedCode.Available()) {
        return TIdReplyRFC::FormatReplyLines();
    }
    const std::string code = FEnhancedCode.ReplyAsStr();
    // The suffix brings its own leading space, because a reply without text has no separator after
    // the code.
    return FormatWithMarker(code + " ", " " + code);
}

void TIdReplySMTP::ParseReplyLines(const StringList& lines) {
    Clear();
    if (lines.IsEmpty()) {
        return;
    }
    std::string code = TrimText(lines[0].substr(0, 4));
    // Trimming already shortened "250 " to "250", but "250-" keeps its hyphen, which SetCode would
    // refuse.
    if (code.size() == 4 && code[3] == '-') {
        code.resize(3);
    }
    SetCode(code);
    for (const std::string& line : lines) {
        Text().Add(TakeEnhancedCode(line));
    }
}

std::string TIdReplySMTP::TakeEnhancedCode(const std::string& line) {
    std::string rest = LineText(line);
    const std::size_t space = rest.find(' ');
    const std::string word = rest.substr(0, space);
    // An empty word counts as valid, so a line with no text, such as "250 ", makes the enhanced
    // code unavailable. "550 5.7.1 Relaying denied" stores 5.7.1 and returns "Relaying denied",
    // while "250 Hello" returns "Hello" and leaves the stored code alone.
    if (!TIdSMTPEnhancedCode::IsValidEnhancedCode(word)) {
        return rest;
    }
    FEnhancedCode.SetReplyAsStr(word);
    return space == std::string::npos ? std::string() : rest.substr(space + 1);
}

void TIdReplySMTP::RaiseAsError() const {
    throw EIdSMTPReplyError(CodeValue(), Text().Text(), FEnhancedCode);
}

void TIdReplySMTP::AssignTo(TIdReply& target) const {
    if (auto* smtp = dynamic_cast<TIdReplySMTP*>(&target)) {
        smtp->SetEnhancedCode(FEnhancedCode);
        smtp->SetText(Text());
        // The code goes last because SetCode may raise, for instance on a duplicate in the
        // target's collection; enhanced code and text are then already replaced.
        smtp->SetCode(Code());
    } else {
        TIdReplyRFC::AssignTo(target);
    }
}
