// The MIME writer: turns a message into its text (the header block, a blank line and the
// body with its MIME parts and transfer encodings, RFC 2045 and RFC 2046) and writes it into
// a stream. It knows nothing of connections: over SMTP the stream leads into the data phase's
// filter, which owns line ends, dots and the end of data; over a memory or file stream the
// text lands there as it is.
#pragma once

#include <string>
#include <string_view>

#include "message/IdCoderHeader.h"

class Stream;
class StringList;
class TIdAttachment;
class TIdComponent;
class TIdMessage;
class TIdMessageEncoder;
class TIdStream;
class TIdText;

class TIdMessageWriter {
public:
    /// Writes into target (not owned). Status texts ("Encoding text", "Encoding attachment")
    /// and the write work phase are reported through reporter when one is given.
    explicit TIdMessageWriter(TIdStream& target, TIdComponent* reporter = nullptr)
        : FTarget(target), FReporter(reporter) {}
    virtual ~TIdMessageWriter() = default;
    TIdMessageWriter(const TIdMessageWriter&) = delete;
    TIdMessageWriter& operator=(const TIdMessageWriter&) = delete;

    /// The whole message: with NoEncode its Headers unchanged, a blank line and its Body;
    /// otherwise WriteHeaders and (unless headersOnly) WriteBody. A part header value that
    /// would start a header line of its own raises EIdHeaderLineBreak before anything is
    /// written.
    void WriteMessage(TIdMessage& msg, bool headersOnly = false);
    /// GenerateHeaders, then the generated header lines (no blank line after them).
    void WriteHeaders(TIdMessage& msg);
    /// Everything after the header block: the whole body encoded, a plain-text message with
    /// UUE or XXE attachments, or a MIME message with its parts and boundaries. A text part
    /// it makes from the body for a message with attachments (ConvertPreamble) is written
    /// among the parts and leaves them again afterwards, so the message is as it was.
    void WriteBody(TIdMessage& msg);
    /// The message's Body lines.
    void WriteBodyText(TIdMessage& msg);

    /// Whether 8-bit text may go out as it is ("8bit", the default); false when the transport
    /// cannot carry it (an SMTP server without 8BITMIME, RFC 6152): a text part holding 8-bit
    /// bytes then goes out quoted-printable.
    void SetEightBitAllowed(bool value) { FEightBitAllowed = value; }
    /// Whether header text may go out in UTF-8 as it is (RFC 6532, a session with SMTPUTF8);
    /// false, the default, writes encoded words. See TIdMessage::GenerateHeaders.
    void SetUtf8Headers(bool value) { FUtf8Headers = value; }

    /// Raises EIdHeaderLineBreak when a value written into a part's header lines would start
    /// a header line of its own (a file name may hold no line break at all).
    static void CheckPartHeaderValues(TIdMessage& msg);

protected:
    /// An attachment's content in its ContentTransfer: Base64, quoted-printable, BinHex 4.0,
    /// UUE or XXE, or else copied as it is. The only place that reads an attachment.
    virtual void WriteAttachmentContent(TIdAttachment& part);

private:
    void WriteText(std::string_view text);
    void WriteLine(std::string_view text);
    void WriteLines(const StringList& lines);
    void ReportStatus(const char* text);
    void WriteNoEncode(TIdMessage& msg, bool headersOnly);
    void WriteEncodedBody(TIdMessage& msg);
    void WritePlainTextBody(TIdMessage& msg);
    void WriteMimeBody(TIdMessage& msg);
    /// The preamble; returns the text part made from the body, or none.
    TIdText* WritePreamble(TIdMessage& msg);
    void WriteMimeParts(TIdMessage& msg, TIdText* madeFromBody, std::string boundary);
    void WriteTextPart(TIdText& part);
    void WriteTextPartContent(TIdText& part);
    void WriteQuotedPrintableLines(const StringList& lines);
    void WriteAttachmentPart(TIdAttachment& part);
    void WriteAttachmentHeaders(TIdAttachment& part);
    void WritePlainTextAttachment(TIdMessage& msg, TIdAttachment& part);
    /// Encodes the attachment's content with the encoder into the target.
    void EncodeAttachment(TIdAttachment& part, TIdMessageEncoder& encoder);
    /// Encodes lines (each followed by CR LF) with the encoder into the target.
    void EncodeLines(const StringList& lines, TIdMessageEncoder& encoder);
    /// Copies a stream's bytes as they are (an unencoded attachment).
    void CopyContent(Stream& source);

    TIdStream& FTarget;
    TIdComponent* FReporter;
    bool FIsoJapanese = false;
    bool FEightBitAllowed = true;
    bool FUtf8Headers = false;
    /// The header encoding of the message being written (InitializeIso), used for 8-bit text
    /// parts and encoded file names.
    TTransfer FTransfer = TTransfer::bit8;
    char FHeaderEncoding = 'B';
    std::string FCharSet;
};
