// SMTP replies with enhanced status codes (RFC 3463, announced by ENHANCEDSTATUSCODES of
// RFC 2034): "550 5.7.1 Relaying denied" carries code 550 and enhanced code 5.7.1.
#pragma once

#include <cstdint>
#include <string>

#include "net/IdExceptionCore.h"
#include "smtp/IdReplyRFC.h"

/// An enhanced status code: class, subject and detail numbers written "c.s.d".
class TIdSMTPEnhancedCode {
public:
    /// The class digit, 2, 4 or 5.
    uint32_t StatusClass() const { return FStatusClass; }
    /// Raises EIdSMTPReplyInvalidClass "Invalid Reply Class." for values other than 2, 4, 5.
    void SetStatusClass(uint32_t value);
    uint32_t Subject() const { return FSubject; }
    void SetSubject(uint32_t value) { FSubject = value; }
    uint32_t Details() const { return FDetails; }
    void SetDetails(uint32_t value) { FDetails = value; }
    /// Whether a code is present.
    bool Available() const { return FAvailable; }
    /// Changing it to true resets the code to 2.0.0.
    void SetAvailable(bool value);

    /// "" when not available, else the class digit, ".", at most three digits of the subject,
    /// ".", at most three digits of the details.
    std::string ReplyAsStr() const;
    /// Takes the code from the first word of the text; an empty or blank text makes the code
    /// unavailable. A text that IsValidEnhancedCode refuses raises
    /// EIdSMTPReplyInvalidReplyString "Invalid Reply String.".
    void SetReplyAsStr(const std::string& text);
    /// Whether the first word of the text is "c.s.d" with c one of 2, 4, 5 and s and d decimal
    /// numbers (RFC 3463 section 2); an empty or blank text is valid too (no code).
    static bool IsValidEnhancedCode(const std::string& text);

    /// Copies all four values; the class goes through its validating setter.
    void Assign(const TIdSMTPEnhancedCode& source);

private:
    uint32_t FStatusClass = 2;
    uint32_t FSubject = 0;
    uint32_t FDetails = 0;
    bool FAvailable = false;
};

/// A refused SMTP reply: code, text and the enhanced status code, each its own copy.
class EIdSMTPReplyError : public EIdReplyRFCError {
public:
    using EIdReplyRFCError::EIdReplyRFCError;
    /// The enhanced code is copied through its text form.
    EIdSMTPReplyError(int32_t replyCode, const std::string& message,
                      const TIdSMTPEnhancedCode& enhancedCode);
    const char* ClassName() const override { return "EIdSMTPReplyError"; }

    const TIdSMTPEnhancedCode& EnhancedCode() const { return FEnhancedCode; }

private:
    TIdSMTPEnhancedCode FEnhancedCode;
};

class TIdReplySMTP : public TIdReplyRFC {
public:
    using TIdReplyRFC::TIdReplyRFC;

    /// The enhanced status code; it survives Clear and carries over from one parsed reply to
    /// the next unless a reply line replaces or removes it.
    const TIdSMTPEnhancedCode& EnhancedCode() const { return FEnhancedCode; }
    TIdSMTPEnhancedCode& EnhancedCode() { return FEnhancedCode; }
    void SetEnhancedCode(const TIdSMTPEnhancedCode& value) { FEnhancedCode.Assign(value); }

    /// As for RFC replies, with the enhanced code and a space after each code and separator
    /// when it is available ("250-2.0.0 text"); without text lines "250 2.0.0".
    const StringList& FormatReplyLines() override;
    /// Code: the first four characters of the first line, trimmed, without a trailing "-".
    /// Text: each line from its fifth character on, a leading enhanced code word taken out
    /// into EnhancedCode.
    void ParseReplyLines(const StringList& lines) override;
    /// Raises EIdSMTPReplyError with CodeValue, the text lines each followed by CR LF, and a
    /// copy of EnhancedCode.
    [[noreturn]] void RaiseAsError() const override;

protected:
    /// Into another SMTP reply: EnhancedCode, Text, then Code through its validating setter.
    void AssignTo(TIdReply& target) const override;

private:
    /// The text of one reply line, an enhanced code word at its start moved into EnhancedCode.
    std::string TakeEnhancedCode(const std::string& line);

    TIdSMTPEnhancedCode FEnhancedCode;
};
