// The message writer: turns a message into the text a client sends in a data phase (the
// header block, a blank line and the body with its MIME parts and transfer encodings,
// RFC 2045 and RFC 2046), with dot protection of every line (RFC 5321 section 4.5.2).
#pragma once

#include <string>
#include <string_view>

#include "smtp/IdExplicitTLSClientServerBase.h"

class TIdAttachment;
class TIdMessage;
class TIdMessageEncoder;
class TIdText;
class Stream;

class TIdMessageClient : public TIdExplicitTLSClient {
public:
    using TIdExplicitTLSClient::TIdExplicitTLSClient;

    /// Writes the message: with NoEncode its Headers unchanged, a blank line and its Body;
    /// otherwise SendHeaders and (unless headersOnly) SendBody. The final "." line is the
    /// protocol's. An attachment name holding CR or LF raises EIdHeaderLineBreak before
    /// anything is written.
    virtual void SendMessage(TIdMessage& msg, bool headersOnly = false);
    /// GenerateHeaders, then the generated header lines (no blank line after them).
    virtual void SendHeaders(TIdMessage& msg);
    /// Everything after the header block: the whole body encoded, a plain-text message with
    /// UUE or XXE attachments, or a MIME message with its parts and boundaries.
    virtual void SendBody(TIdMessage& msg);
    /// The message's Body lines.
    virtual void WriteBodyText(TIdMessage& msg);

    /// Writes text of the message being sent through the I/O handler, in one write, adding
    /// one "." in front of every line that begins with "." (lines end with CR LF). Every
    /// byte the writer sends passes here, encoders' output included (a quoted-printable
    /// continuation line or a UUE line may begin with ".").
    void WriteMessageText(std::string_view text);
    /// WriteMessageText of the text and CR LF.
    void WriteMessageLine(std::string_view text);

private:
    void BeginMessageText();
    void WriteMessageLines(const StringList& lines);
    void SendNoEncode(TIdMessage& msg, bool headersOnly);
    void SendEncodedBody(TIdMessage& msg);
    void SendPlainTextBody(TIdMessage& msg);
    void SendMimeBody(TIdMessage& msg);
    /// The preamble; returns the text part made from the body, or none.
    TIdText* WritePreamble(TIdMessage& msg);
    void WriteMimeParts(TIdMessage& msg, TIdText* madeFromBody, std::string boundary);
    void WriteTextPart(TIdText& part);
    void WriteTextPartContent(TIdText& part);
    void WriteQuotedPrintableLines(const StringList& lines);
    void WriteAttachmentPart(TIdAttachment& part);
    void WriteAttachmentHeaders(TIdAttachment& part);
    void WriteAttachmentContent(TIdAttachment& part);
    void WritePlainTextAttachment(TIdMessage& msg, TIdAttachment& part);
    /// Encodes the attachment's content with the encoder into the connection.
    void EncodeAttachment(TIdAttachment& part, TIdMessageEncoder& encoder);
    /// Encodes lines (each followed by CR LF) with the encoder into the connection.
    void EncodeLines(const StringList& lines, TIdMessageEncoder& encoder);
    /// Copies a stream line by line: a CR ends a line (with an LF right after it), which
    /// goes out with CR LF; a bare LF is an ordinary byte.
    void CopyLines(Stream& source);

    /// Where the next byte lands relative to the line structure, for dot protection.
    enum class LinePosition { AtLineStart, InLine, AfterCR };
    LinePosition FLinePosition = LinePosition::AtLineStart;
    std::string FEscapedText; ///< the last text with its dots doubled, kept for its capacity
    bool FIsoJapanese = false;
};
