// A numeric reply of a line protocol: a code and its text lines. Derived classes know how a
// reply looks on the wire (IdReplyRFC.h, IdReplySMTP.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Collection.h"
#include "platform/StringList.h"

class TIdReply;

/// A collection of replies, e.g. a table of standard replies.
using TIdReplies = Collection<TIdReply>;

/// The decimal value of a text made of digits only, or fallback for any other text
/// (empty, signed, blank, too large for 32 bits).
int32_t ReplyCodeToInt(const std::string& text, int32_t fallback = 0);

class TIdReply : public CollectionItem {
public:
    /// The most lines and bytes (line ends not counted, blank lines before the reply
    /// counted) one reply may have: far above any real server's replies, which hold a few
    /// dozen short lines.
    static constexpr int32_t MaxReplyLines = 1000;
    static constexpr int32_t MaxReplyBytes = 1024 * 1024;

    /// A reply without code and text; it joins the collection when one is given.
    explicit TIdReply(TIdReplies* collection);
    /// As above, and keeps a reference to a table of standard replies (not owned).
    TIdReply(TIdReplies* collection, TIdReplies* standardTexts);

    /// The reply code as text, e.g. "250"; empty when there is no reply.
    const std::string& Code() const { return FCode; }
    /// Validates the code with IsValidReplyCode ("Reply Code is not valid: %s") and, within
    /// a collection, refuses a code another reply there already has ("Reply already exists
    /// for "); both raise EIdException.
    void SetCode(const std::string& value);
    /// The reply's text lines, without code and separator.
    const StringList& Text() const { return FText; }
    StringList& Text() { return FText; }
    /// Replaces the text lines with a copy of the given ones.
    void SetText(const StringList& value) { FText.Assign(value); }
    /// Code as an integer, 0 when it is not a decimal number.
    int32_t CodeValue() const { return ReplyCodeToInt(FCode); }
    /// The table of standard replies given at construction, or none.
    TIdReplies* StandardTexts() const { return FStandardTexts; }
    /// The code alone, or the code, a space and the first text line.
    std::string DisplayName() const;

    virtual bool IsValidReplyCode(const std::string& code) const;
    /// The reply as a server would send it; the list lives until the next call.
    virtual const StringList& FormatReplyLines();
    /// Replaces code and text with those of the reply lines as they came from the wire.
    virtual void ParseReplyLines(const StringList& lines) = 0;
    /// Empties Text and Code.
    virtual void Clear();
    /// Whether the line read last ends the reply.
    virtual bool IsLastReplyLine(const std::string& line) const;
    /// Raises the exception class that stands for this reply being refused.
    [[noreturn]] virtual void RaiseAsError() const = 0;
    /// Whether the reply holds anything.
    virtual bool HasReply() const;
    /// Sets Code (as decimal text, validated) and Text (the lines of text).
    void SetCodeAndText(int32_t code, const std::string& text);
    void SetCodeAndText(const std::string& code, const std::string& text);
    /// Copies another reply into this one; the source's class decides how.
    void Assign(const TIdReply& source) {
        if (&source != this) {
            source.AssignTo(*this);
        }
    }

    /// Reads one reply's lines from a line source (readLine returns the next line without its
    /// line end and raises when none can come): blank lines before the reply are skipped, the
    /// first line is trimmed of blanks and control characters, and later lines are taken as
    /// they are until IsLastReplyLine accepts one. Past MaxReplyLines or MaxReplyBytes it
    /// raises EIdException "Reply too long: more than %d lines or %d bytes".
    StringList CollectReplyLines(const std::function<std::string()>& readLine) const;

protected:
    /// Copies this reply into target: target cleared, then Text copied and Code validated.
    virtual void AssignTo(TIdReply& target) const;
    /// The formatted-lines buffer, cleared.
    StringList& FormattedReply();
    /// Stores a code without validation.
    void StoreCode(std::string value) { FCode = std::move(value); }

private:
    std::string FCode;
    StringList FFormattedReply;
    TIdReplies* FStandardTexts = nullptr;
    StringList FText;
};

/// What a connection uses to make its reply objects (no collection, no standard texts).
using TIdReplyClass = std::unique_ptr<TIdReply> (*)();

/// The factory of reply class R, to be used as a TIdReplyClass.
template <class R> std::unique_ptr<TIdReply> NewReply() {
    return std::make_unique<R>(nullptr);
}
