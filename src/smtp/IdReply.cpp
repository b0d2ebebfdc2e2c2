/*
 * Holds a reply as a code and text lines, and gathers its raw lines from a line source. Virtual
 * methods let derived classes decide which codes are valid, which line ends a reply and how lines
 * are parsed. A code set through SetCode is validated and checked for duplicates within the
 * collection; StoreCode skips both checks.
 */
#include "smtp/IdReply.h"

#include <charconv>

#include "net/IdException.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "protocols/IdGlobal.h"

int32_t ReplyCodeToInt(const std::string& text, int32_t fallback) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars accepts a leading minus and stops without an error at the first non-digit, so
    // both need their own test: "-5" and "25x" give the fallback.
    if (text.empty() || text[0] == '-' || error != std::errc() || stop != end) {
        return fallback;
    }
    return value;
}

TIdReply::TIdReply(TIdReplies* collection) : CollectionItem(collection) {}

TIdReply::TIdReply(TIdReplies* collection, TIdReplies* standardTexts) : TIdReply(collection) {
    FStandardTexts = standardTexts;
}

void TIdReply::SetCode(const std::string& value) {
    RaiseUnless<EIdException>(IsValidReplyCode(value), Format(RSReplyInvalidCode, {value}));
    // Items of a collection are always TIdReply objects: the constructor takes no other.
    const auto* replies = static_cast<const TIdReplies*>(Collection());
    // An empty code means no reply, so several items of a collection may have it.
    if (replies != nullptr && !value.empty()) {
        for (int i = 0; i < replies->Count(); ++i) {
            const TIdReply* other = replies->Items(i);
            RaiseIf<EIdException>(other != this && other->Code() == value,
                                  RSReplyCodeAlreadyExists + value);
        }
    }
    FCode = value;
}

std::string TIdReply::DisplayName() const {
    return FText.IsEmpty() ? FCode : FCode + " " + FText[0];
}

bool TIdReply::IsValidReplyCode(const std::string&) const {
    return true;
}

const StringList& TIdReply::FormatReplyLines() {
    return FormattedReply();
}

void TIdReply::Clear() {
    FText.Clear();
    FCode.clear();
}

// Without an override no line ends a reply, and CollectReplyLines reads on until a limit or
// readLine raises.
bool TIdReply::IsLastReplyLine(const std::string&) const {
    return false;
}

bool TIdReply::HasReply() const {
    return !FCode.empty();
}

void TIdReply::SetCodeAndText(int32_t code, const std::string& text) {
    SetCodeAndText(std::to_string(code), text);
}

void TIdReply::SetCodeAndText(const std::string& code, const std::string& text) {
    SetCode(code);
    FText.SetText(text);
}

StringList TIdReply::CollectReplyLines(const std::function<std::string()>& readLine) const {
    // An endless reply (or endless blank lines before one) must not take all memory: it is
    // bounded by lines and by bytes.
    int64_t lineCount = 0;
    int64_t byteCount = 0;
    const auto next = [&](bool trim) {
        std::string line = readLine();
        byteCount += static_cast<int64_t>(line.size());
        if (++lineCount > MaxReplyLines || byteCount > MaxReplyBytes) {
            RaiseError<EIdException>(Format(RSReplyTooLong, {MaxReplyLines, MaxReplyBytes}));
        }
        return trim ? TrimText(line) : line;
    };
    std::string line;
    do {
        line = next(true);
    } while (line.empty());
    StringList lines;
    lines.Add(line);
    // The first line is tested too, so a one-line reply returns without asking for a further line
    // that may never come.
    while (!IsLastReplyLine(line)) {
        line = next(false);
        lines.Add(line);
    }
    return lines;
}

void TIdReply::AssignTo(TIdReply& target) const {
    target.Clear();
    target.SetText(FText);
    target.SetCode(FCode);
}

StringList& TIdReply::FormattedReply() {
    FFormattedReply.Clear();
    return FFormattedReply;
}
