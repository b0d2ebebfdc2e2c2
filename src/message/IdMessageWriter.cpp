/*
 * Turns a message into its outgoing text and sends every piece to one target stream. WriteMessage
 * checks the part header values, writes the header block and hands over to WriteBody, which picks
 * one of three shapes: a wholly encoded body, plain text with embedded attachments, or MIME parts
 * between boundaries. WriteBody first sets the charset and header encoding fields that the part
 * methods read later. Empty part settings are filled in just before that part's header lines are
 * written, and the filled values stay on the part. Small scope objects end the work phase, close
 * attachment streams and remove a temporary text part, also when writing throws.
 */
#include "message/IdMessageWriter.h"

#include <algorithm>
#include <memory>

#include "coders/IdCoderBinHex4.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderQuotedPrintable.h"
#include "coders/IdMessageCoderUUE.h"
#include "coders/IdMessageCoderXXE.h"
#include "message/IdAttachment.h"
#include "message/IdCoderHeader.h"
#include "message/IdMessage.h"
#include "message/IdText.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStreamVCL.h"
#include "protocols/IdGlobal.h"
#include "protocols/IdGlobalProtocols.h"

namespace {

/// Eight spaces: the indent of a header parameter on its own line.
constexpr const char* ParameterIndent = "        ";
/// Bytes read at a time when an attachment is copied unencoded.
constexpr int64_t CopyBlockSize = 65536;

/// A write work phase of the reporter (when there is one) for one scope, ended also on
/// failure.
class WritePhase {
public:
    explicit WritePhase(TIdComponent* reporter) : FReporter(reporter) {
        if (FReporter != nullptr) {
            FReporter->BeginWorkPhase(TWorkMode::wmWrite, 0);
        }
    }
    ~WritePhase() {
        if (FReporter != nullptr) {
            FReporter->EndWorkPhase(TWorkMode::wmWrite);
        }
    }
    // A copy would end the same work phase a second time.
    WritePhase(const WritePhase&) = delete;
    WritePhase& operator=(const WritePhase&) = delete;

private:
    // Not owned; it has to outlive the scope, because the destructor still calls it.
    TIdComponent* FReporter;
};

/// Holds an attachment's read stream open for one scope.
class OpenedContent {
public:
    // If OpenReadStream throws, this object was never completed, so its destructor and
    // CloseReadStream do not run.
    explicit OpenedContent(TIdAttachment& part) : FPart(part), FStream(part.OpenReadStream()) {}
    ~OpenedContent() { FPart.CloseReadStream(); }
    // A copy would close the part's read stream twice.
    OpenedContent(const OpenedContent&) = delete;
    OpenedContent& operator=(const OpenedContent&) = delete;
    Stream& Content() { return FStream; }

private:
    TIdAttachment& FPart;
    Stream& FStream;
};

/// The last path component of a file name.
std::string LastPathComponent(const std::string& fileName) {
    // Only "/" separates components: "out/a.txt" gives "a.txt", a name with backslashes stays
    // whole, and "out/" gives an empty name.
    const size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

/// Whether a line is longer than the 998 octets RFC 5322 section 2.1.1 allows.
bool HasOverlongLine(const StringList& lines) {
    // The size is in bytes without the CR LF, so a line of 998 passes and one of 999 does not; a
    // UTF-8 character can count as several.
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.size() > 998; });
}

/// "Content-Type: " and the type, with the charset parameter replaced by the part's.
std::string ContentTypeLine(const std::string& contentType, const std::string& charSet,
                            const char* charsetSeparator) {
    // Without a charset of the part's own, the type goes out untouched, including a charset
    // parameter it may already hold.
    if (charSet.empty()) {
        return "Content-Type: " + contentType;
    }
    // The old parameter is removed first so that the header never names two charsets. For
    // "text/plain", "utf-8" and the separator " ; " the line is: Content-Type: text/plain ;
    // charset="utf-8".
    return "Content-Type: " + RemoveHeaderParameter(contentType, "charset") + charsetSeparator +
           "charset=\"" + charSet + "\"";
}

/// The text part a write made from the body leaves the message when the write ends, also
/// when it fails: the message stays as its owner made it, and a second write gives the same
/// bytes.
struct TPartMadeForWrite {
    TPartMadeForWrite() = default;
    // The index is asked for at the moment of deletion rather than remembered, so it is right even
    // if the part has moved in the collection.
    ~TPartMadeForWrite() {
        if (Part != nullptr) {
            Part->Collection()->Delete(Part->Index());
        }
    }
    // Two copies would each delete the same part.
    TPartMadeForWrite(const TPartMadeForWrite&) = delete;
    TPartMadeForWrite& operator=(const TPartMadeForWrite&) = delete;

    // Null when no part was made; otherwise it points to a part that the message's collection
    // owns.
    TIdText* Part = nullptr;
};

} // namespace

// Each value is checked behind its header name, as the line it will become. All parts are gone
// through before anything is written, so one bad value in the last part stops the whole message.
void TIdMessageWriter::CheckPartHeaderValues(TIdMessage& msg) {
    for (int i = 0; i < msg.MessageParts().Count(); ++i) {
        TIdMessagePart& part = *msg.MessageParts()[i];
        CheckHeaderLineBreaks("Content-Type: " + part.ContentType());
        CheckHeaderLineBreaks("Content-Type: " + part.CharSet());
        CheckHeaderLineBreaks("Content-Transfer-Encoding: " + part.ContentTransfer());
        CheckHeaderLineBreaks("Content-ID: " + part.ContentID());
        for (const std::string& line : part.ExtraHeaders()) {
            CheckHeaderLineBreaks(line);
        }
        if (auto* attachment = dynamic_cast<TIdAttachment*>(&part)) {
            CheckHeaderLineBreaks("Content-Disposition: " + attachment->ContentDisposition());
            // The whole name is checked, including the directories that LastPathComponent later
            // cuts off.
            RaiseIf<EIdHeaderLineBreak>(attachment->FileName().find_first_of("\r\n") !=
                                            std::string::npos,
                                        Format(RSHeaderLineBreak, {"Content-Disposition"}));
        }
    }
}

void TIdMessageWriter::WriteText(std::string_view text) {
    FTarget.WriteRawText(text);
}

// Text and line end are joined first, so the target receives a complete line in a single write.
void TIdMessageWriter::WriteLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    FTarget.WriteRawText(line);
}

// Relies on Text() to end every line, since callers write the next header or the blank line
// straight after it.
void TIdMessageWriter::WriteLines(const StringList& lines) {
    FTarget.WriteRawText(lines.Text());
}

void TIdMessageWriter::ReportStatus(const char* text) {
    if (FReporter != nullptr) {
        FReporter->ReportStatus(TIdStatus::hsStatusText, {text});
    }
}

void TIdMessageWriter::WriteMessage(TIdMessage& msg, bool headersOnly) {
    // This path writes only Headers and Body, no parts, so the check of part values is not needed
    // here.
    if (msg.NoEncode()) {
        WriteNoEncode(msg, headersOnly);
        return;
    }
    // Done here so that a bad value raises before the first header goes out. WriteBody repeats it
    // because it can also be called by itself.
    CheckPartHeaderValues(msg);
    WriteHeaders(msg);
    if (!headersOnly) {
        WriteBody(msg);
    }
}

void TIdMessageWriter::WriteNoEncode(TIdMessage& msg, bool headersOnly) {
    WritePhase phase(FReporter);
    WriteLines(msg.Headers());
    // Written even with headersOnly, unlike the encoded path, where the blank line belongs to the
    // body.
    WriteLine("");
    if (!headersOnly) {
        WriteBodyText(msg);
    }
}

void TIdMessageWriter::WriteHeaders(TIdMessage& msg) {
    msg.GenerateHeaders(FUtf8Headers);
    WriteLines(msg.LastGeneratedHeaders());
}

void TIdMessageWriter::WriteBodyText(TIdMessage& msg) {
    for (const std::string& line : msg.Body()) {
        WriteLine(line);
    }
}

void TIdMessageWriter::WriteBody(TIdMessage& msg) {
    CheckPartHeaderValues(msg);
    // Fills the three fields by reference. It must come before any part is written: text parts
    // take FCharSet as their default and attachment names are encoded with all three.
    msg.InitializeIso(FTransfer, FHeaderEncoding, FCharSet);
    // Set anew for every body, so a writer used for a second message does not keep the first one's
    // setting.
    FIsoJapanese = FTransfer == TTransfer::iso2022jp;
    WritePhase phase(FReporter);
    const std::string& bodyTransfer = msg.ContentTransferEncoding();
    // Tested before Encoding(), so a base64 or quoted-printable transfer encoding on the message
    // decides over plain text and MIME alike, except for a single-part MIME message.
    if (!msg.IsSinglePartMime() && (TextEqualsNoCase(bodyTransfer, "base64") ||
                                    TextEqualsNoCase(bodyTransfer, "quoted-printable"))) {
        WriteEncodedBody(msg);
    } else if (msg.Encoding() == TIdMessageEncoding::mePlainText) {
        WritePlainTextBody(msg);
    } else {
        WriteMimeBody(msg);
    }
}

void TIdMessageWriter::WriteEncodedBody(TIdMessage& msg) {
    // One encoding over the whole body leaves no place for parts. When called through
    // WriteMessage, the header block has already been written by the time this raises.
    RaiseIf<EIdException>(msg.MessageParts().Count() > 0, RSMessagePartsWithTransferEncoding);
    WriteLine("");
    ReportStatus(RSMsgClientEncodingText);
    std::unique_ptr<TIdMessageEncoder> encoder;
    if (TextEqualsNoCase(msg.ContentTransferEncoding(), "base64")) {
        encoder = std::make_unique<TIdMessageEncoderMIME>();
    } else {
        encoder = std::make_unique<TIdMessageEncoderQuotedPrintable>();
    }
    EncodeLines(msg.Body(), *encoder);
}

void TIdMessageWriter::EncodeLines(const StringList& lines, TIdMessageEncoder& encoder) {
    MemoryStream content;
    lines.SaveToStream(content);
    // Saving leaves the position at the end; without going back to the start the encoder would
    // find nothing to read.
    content.SetPosition(0);
    TIdStreamVCL source(&content, false);
    encoder.EncodeToStream(source, FTarget);
}

void TIdMessageWriter::WritePlainTextBody(TIdMessage& msg) {
    WriteLine("");
    ReportStatus(RSMsgClientEncodingText);
    if (FIsoJapanese) {
        for (const std::string& line : msg.Body()) {
            WriteLine(EncodeIso2022Jp(line));
        }
    } else {
        WriteBodyText(msg);
    }
    // Separates the body from the first part, and is written even when there are no parts.
    WriteLine("");
    for (int i = 0; i < msg.MessageParts().Count(); ++i) {
        TIdMessagePart* part = msg.MessageParts()[i];
        // A part that is neither text nor attachment adds only the blank line at the end of the
        // loop.
        if (auto* text = dynamic_cast<TIdText*>(part)) {
            WriteLine("");
            WriteLine(RSTextAttachmentStart);
            ReportStatus(RSMsgClientEncodingText);
            WriteTextPart(*text);
            WriteLine(RSTextAttachmentEnd);
        } else if (auto* attachment = dynamic_cast<TIdAttachment*>(part)) {
            WritePlainTextAttachment(msg, *attachment);
        }
        WriteLine("");
    }
}

void TIdMessageWriter::WritePlainTextAttachment(TIdMessage& msg, TIdAttachment& part) {
    ReportStatus(RSMsgClientEncodingAttachment);
    // Only UUE and XXE are taken over from the message; with "MIME" there, the part gets "UUE". An
    // encoding already set on the part is kept, whatever it is.
    if (part.ContentTransfer().empty()) {
        const std::string& encoding = msg.AttachmentEncoding();
        const bool usable = TextEqualsNoCase(encoding, "UUE") || TextEqualsNoCase(encoding, "XXE");
        part.SetContentTransfer(usable ? encoding : "UUE");
    }
    WriteAttachmentContent(part);
}

void TIdMessageWriter::EncodeAttachment(TIdAttachment& part, TIdMessageEncoder& encoder) {
    // Declared before the adapter that reads from it, so the stream is closed last, also when the
    // encoder throws.
    OpenedContent content(part);
    TIdStreamVCL source(&content.Content(), false);
    encoder.EncodeToStream(source, FTarget);
}

void TIdMessageWriter::WriteMimeBody(TIdMessage& msg) {
    // Drops boundaries left from an earlier write, which would otherwise be closed in this one.
    msg.MIMEBoundary().Clear();
    TPartMadeForWrite made;
    // A reference, so that the assignment below reaches the guard; a plain pointer copy would
    // leave the made part in the message.
    TIdText*& madeFromBody = made.Part;
    std::string boundary;
    // A single-part message gets no blank line here: the part's own header lines continue the
    // message header block, and the part's blank line ends it. The boundary stack stays empty, so
    // nothing is closed at the end either.
    if (!msg.IsSinglePartMime()) {
        WriteLine("");
        madeFromBody = WritePreamble(msg);
        WriteLine("");
        boundary = TIdMessage::BoundaryString();
        // The -1 equals the default ParentPart of a part, which is how top-level parts match this
        // entry.
        msg.MIMEBoundary().Push(boundary, -1);
    }
    // The made part goes out ahead of all others wherever it stands in the collection;
    // WriteMimeParts then skips it.
    if (madeFromBody != nullptr) {
        WriteLine("--" + boundary);
        ReportStatus(RSMsgClientEncodingText);
        WriteTextPart(*madeFromBody);
        WriteLine("");
    }
    WriteMimeParts(msg, madeFromBody, boundary);
    if (msg.MessageParts().Count() > 0) {
        // Closes what is still open from the innermost boundary outwards. Each boundary must be
        // read before it is popped.
        while (msg.MIMEBoundary().Count() > 0) {
            WriteLine("--" + msg.MIMEBoundary().Boundary() + "--");
            WriteLine("");
            msg.MIMEBoundary().Pop();
        }
    }
}

TIdText* TIdMessageWriter::WritePreamble(TIdMessage& msg) {
    TIdMessageParts& parts = msg.MessageParts();
    // TextPartCount returns a stored number, so the recount must come before the test below.
    parts.CountParts();
    if (msg.IsBodyBlank()) {
        if (parts.Count() > 0) {
            WriteLine(RSMIMEPreamble);
        }
        return nullptr;
    }
    // MIME readers ignore the preamble, so a body left there would not be shown. With attachments
    // but no text part it becomes a text part instead, and the fixed preamble takes its place.
    if (msg.ConvertPreamble() && parts.TextPartCount() == 0 && parts.Count() > 0) {
        auto* text = parts.Add<TIdText>(&msg.Body());
        text->SetContentType("text/plain");
        // Only a starting value: WriteTextPart changes it when the body holds 8-bit text or an
        // overlong line.
        text->SetContentTransfer("7bit");
        WriteLine(RSMIMEPreamble);
        return text;
    }
    WriteBodyText(msg);
    return nullptr;
}

void TIdMessageWriter::WriteMimeParts(TIdMessage& msg, TIdText* madeFromBody,
                                      std::string boundary) {
    TIdMIMEBoundary& stack = msg.MIMEBoundary();
    for (int i = 0; i < msg.MessageParts().Count(); ++i) {
        TIdMessagePart* part = msg.MessageParts()[i];
        if (part == madeFromBody) {
            continue;
        }
        if (StartsWithNoCase(part->ContentType(), "multipart/")) {
            WriteLine("--" + boundary);
            // The delimiter above still uses the enclosing boundary; only then is it extended by
            // one character for the nested parts. The index pushed with it is what those parts
            // name as their ParentPart.
            boundary += TIdMessage::RandomBoundaryChar();
            stack.Push(boundary, i);
            WriteLine("Content-Type: " + part->ContentType() + ";");
            WriteLine(std::string(ParameterIndent) + "boundary=\"" + boundary + "\"");
            WriteLine("");
            continue;
        }
        // Example: with entries for parents -1 and 0 open, a part whose parent is -1 closes the
        // inner boundary, pops it and stops at the outer one. A part whose parent is 0 closes
        // nothing.
        if (!msg.IsSinglePartMime()) {
            // A parent that is no open multipart (a wrong index) leaves the part at the top
            // level instead of closing boundaries that do not exist.
            while (part->ParentPart() != stack.ParentPart() && stack.Count() > 1) {
                WriteLine("--" + boundary + "--");
                WriteLine("");
                stack.Pop();
                // Goes back to the enclosing boundary, so the next delimiter names one that is
                // still open.
                boundary = stack.Boundary();
            }
            WriteLine("--" + boundary);
        }
        if (auto* text = dynamic_cast<TIdText*>(part)) {
            ReportStatus(RSMsgClientEncodingText);
            WriteTextPart(*text);
            WriteLine("");
        } else if (auto* attachment = dynamic_cast<TIdAttachment*>(part)) {
            // Writes its own closing blank line, unlike WriteTextPart.
            WriteAttachmentPart(*attachment);
        }
    }
}

// Settles transfer encoding and charset first, since the header lines announce them and
// WriteTextPartContent reads the encoding back to choose the same form.
void TIdMessageWriter::WriteTextPart(TIdText& part) {
    if (part.ContentType().empty()) {
        part.SetContentType("text/plain");
    }
    if (part.ContentTransfer().empty()) {
        part.SetContentTransfer("quoted-printable");
    }
    const bool eightBit = part.HasEightBitText();
    const bool encoded = TextEqualsNoCase(part.ContentTransfer(), "quoted-printable") ||
                         TextEqualsNoCase(part.ContentTransfer(), "base64");
    // RFC 5322 section 2.1.1 allows 998 octets a line, and 8-bit text needs a transport
    // that takes it: other text goes out quoted-printable, which breaks and escapes it.
    if (!encoded && (HasOverlongLine(part.Body()) || (eightBit && !FEightBitAllowed))) {
        // For example, a "7bit" part with a line of 1200 bytes changes to quoted-printable even
        // when it is pure ASCII.
        part.SetContentTransfer("quoted-printable");
    } else if (!encoded && eightBit) {
        // The lines themselves go out unchanged; only the label is corrected, for instance from
        // "7bit".
        part.SetContentTransfer("8bit");
    }
    // 8-bit text without a charset would be read as US-ASCII (RFC 2045 section 5.2).
    if (eightBit && part.CharSet().empty()) {
        part.SetCharSet(FCharSet);
    }
    WriteLine(ContentTypeLine(part.ContentType(), part.CharSet(), " ; "));
    WriteLine("Content-Transfer-Encoding: " + part.ContentTransfer());
    if (!part.ContentID().empty()) {
        WriteLine("Content-ID: " + part.ContentID());
    }
    WriteLines(part.ExtraHeaders());
    WriteLine("");
    WriteTextPartContent(part);
}

// Any encoding name other than the two tested here sends the lines as they are.
void TIdMessageWriter::WriteTextPartContent(TIdText& part) {
    if (TextEqualsNoCase(part.ContentTransfer(), "quoted-printable")) {
        WriteQuotedPrintableLines(part.Body());
    } else if (TextEqualsNoCase(part.ContentTransfer(), "base64")) {
        TIdMessageEncoderMIME encoder;
        EncodeLines(part.Body(), encoder);
    } else {
        for (const std::string& line : part.Body()) {
            WriteLine(line);
        }
    }
}

void TIdMessageWriter::WriteQuotedPrintableLines(const StringList& lines) {
    // Lives outside the loop because the test at the end looks at the output of the last line.
    std::string encoded;
    for (const std::string& line : lines) {
        // The line end is encoded together with the line, so the encoder sees where the text
        // really breaks.
        encoded = TIdEncoder::EncodeTextWith<TIdEncoderQuotedPrintable>(line + "\r\n");
        if (FIsoJapanese) {
            encoded = EncodeIso2022Jp(encoded);
        }
        WriteText(encoded);
    }
    // Makes sure the content ends with a line break before the caller goes on. With no lines
    // nothing was encoded, and nothing is added.
    if (!encoded.empty() && encoded.back() != '\r' && encoded.back() != '\n') {
        WriteLine("");
    }
}

void TIdMessageWriter::WriteAttachmentPart(TIdAttachment& part) {
    ReportStatus(RSMsgClientEncodingAttachment);
    // Must be settled before the content type, whose default depends on it: an attachment with
    // nothing set becomes base64 and "application/octet-stream", while one marked "UUE" becomes
    // "text/plain".
    if (part.ContentTransfer().empty()) {
        part.SetContentTransfer("base64");
    }
    if (part.ContentDisposition().empty()) {
        part.SetContentDisposition("attachment");
    }
    if (part.ContentType().empty()) {
        const bool base64 = TextEqualsNoCase(part.ContentTransfer(), "base64");
        part.SetContentType(base64 ? "application/octet-stream" : "text/plain");
    }
    WriteAttachmentHeaders(part);
    WriteAttachmentContent(part);
    WriteLine("");
}

void TIdMessageWriter::WriteAttachmentHeaders(TIdAttachment& part) {
    // Only the last component is announced, so local directories do not appear in the message.
    const std::string fileName = LastPathComponent(part.FileName());
    const std::string name =
        ParameterIndent + EncodeNameParameter(fileName, FHeaderEncoding, FCharSet, FTransfer);
    // BinHex replaces whatever content type was set, and writes neither a transfer encoding nor a
    // disposition line.
    if (TextEqualsNoCase(part.ContentTransfer(), "binhex40")) {
        part.SetContentType("application/mac-binhex40");
        const std::string charset =
            part.CharSet().empty() ? "" : "; charset=\"" + part.CharSet() + "\"";
        WriteLine("Content-Type: " + part.ContentType() + charset + ";");
        WriteLine(name);
    } else {
        // The closing semicolon announces the name parameter, which follows on an indented line
        // that continues this header.
        WriteLine(ContentTypeLine(part.ContentType(), part.CharSet(), "; ") + ";");
        WriteLine(name);
        WriteLine("Content-Transfer-Encoding: " + part.ContentTransfer());
        WriteLine("Content-Disposition: " + part.ContentDisposition() + ";");
        WriteLine(ParameterIndent +
                  EncodeFileNameParameter(fileName, FHeaderEncoding, FCharSet, FTransfer));
    }
    if (!part.ContentID().empty()) {
        WriteLine("Content-ID: " + part.ContentID());
    }
    WriteLines(part.ExtraHeaders());
    WriteLine("");
}

// The encoding name alone chooses the branch, ignoring case. A descendant may replace this step,
// as TSizingWriter does to count an attachment without opening it.
void TIdMessageWriter::WriteAttachmentContent(TIdAttachment& part) {
    const std::string& transfer = part.ContentTransfer();
    if (TextEqualsNoCase(transfer, "binhex40")) {
        // This encoder needs the file name along with the source, so it does not go through
        // EncodeAttachment.
        OpenedContent content(part);
        TIdStreamVCL source(&content.Content(), false);
        TIdEncoderBinHex4 encoder;
        encoder.EncodeFile(part.FileName(), source, FTarget);
    } else if (TextEqualsNoCase(transfer, "base64")) {
        TIdMessageEncoderMIME encoder;
        encoder.SetFilename(part.FileName());
        EncodeAttachment(part, encoder);
    } else if (TextEqualsNoCase(transfer, "quoted-printable")) {
        TIdMessageEncoderQuotedPrintable encoder;
        encoder.SetFilename(part.FileName());
        EncodeAttachment(part, encoder);
    } else if (TextEqualsNoCase(transfer, "UUE")) {
        TIdMessageEncoderUUE encoder;
        encoder.SetFilename(part.FileName());
        EncodeAttachment(part, encoder);
    } else if (TextEqualsNoCase(transfer, "XXE")) {
        TIdMessageEncoderXXE encoder;
        encoder.SetFilename(part.FileName());
        EncodeAttachment(part, encoder);
    } else {
        // Taken for names such as "7bit" or "binary" and for any unknown one.
        OpenedContent content(part);
        CopyContent(content.Content());
    }
}

void TIdMessageWriter::CopyContent(Stream& source) {
    std::string block(CopyBlockSize, '\0');
    int64_t count = 0;
    // Read may return fewer bytes than asked for; zero or less ends the loop. With full reads,
    // 150000 bytes go out as 65536, 65536 and 18928.
    while ((count = source.Read(block.data(), CopyBlockSize)) > 0) {
        // Only the bytes just read are passed on, since the rest of the block still holds data
        // from the previous round.
        WriteText(std::string_view(block.data(), static_cast<size_t>(count)));
    }
}
