#include "message/IdMessageClient.h"

#include <cstring>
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
#include "message/IdTCPStream.h"
#include "message/IdText.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStreamVCL.h"
#include "protocols/IdGlobal.h"
#include "protocols/IdGlobalProtocols.h"

namespace {

/// Eight spaces: the indent of a header parameter on its own line.
constexpr const char* ParameterIndent = "        ";
/// Bytes read at a time when an attachment is copied line by line.
constexpr int64_t CopyBlockSize = 65536;

/// Ends a write work phase when the scope ends, also on failure.
class WritePhase {
public:
    explicit WritePhase(TIdComponent& component) : FComponent(component) {
        FComponent.BeginWorkPhase(TWorkMode::wmWrite, 0);
    }
    ~WritePhase() { FComponent.EndWorkPhase(TWorkMode::wmWrite); }
    WritePhase(const WritePhase&) = delete;
    WritePhase& operator=(const WritePhase&) = delete;

private:
    TIdComponent& FComponent;
};

/// Holds an attachment's read stream open for one scope.
class OpenedContent {
public:
    explicit OpenedContent(TIdAttachment& part) : FPart(part), FStream(part.OpenReadStream()) {}
    ~OpenedContent() { FPart.CloseReadStream(); }
    OpenedContent(const OpenedContent&) = delete;
    OpenedContent& operator=(const OpenedContent&) = delete;
    Stream& Content() { return FStream; }

private:
    TIdAttachment& FPart;
    Stream& FStream;
};

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return TextEqualsNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

/// The last path component of a file name.
std::string LastPathComponent(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

/// A double-quoted parameter value: a double quote or backslash in it is escaped with a
/// backslash (a quoted-pair of RFC 5322 section 3.2.4) so that the value cannot end early.
std::string Quoted(const std::string& value) {
    std::string result = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + '"';
}

/// "Content-Type: " and the type, with the charset parameter replaced by the part's.
std::string ContentTypeLine(const std::string& contentType, const std::string& charSet,
                            const char* charsetSeparator) {
    if (charSet.empty()) {
        return "Content-Type: " + contentType;
    }
    return "Content-Type: " + RemoveHeaderParameter(contentType, "charset") + charsetSeparator +
           "charset=\"" + charSet + "\"";
}

/// Raises EIdHeaderLineBreak when a value written into a part's header lines would start a
/// header line of its own; a file name may hold no line break at all (it is written inside
/// a quoted string on one line).
void CheckPartHeaderValues(TIdMessage& msg) {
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
            RaiseIf<EIdHeaderLineBreak>(attachment->FileName().find_first_of("\r\n") !=
                                            std::string::npos,
                                        Format(RSHeaderLineBreak, {"Content-Disposition"}));
        }
    }
}

} // namespace

void TIdMessageClient::WriteMessageText(std::string_view text) {
    // Lines are found with memchr; only the byte after each CR LF needs a look. Text without
    // a dot to double goes to the handler as it is; otherwise it is copied once, with the
    // dots doubled, into a buffer that is kept for the next text.
    bool escaped = false;
    size_t copied = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (FLinePosition == LinePosition::AtLineStart && text[i] == '.') {
            if (!escaped) {
                FEscapedText.clear();
                escaped = true;
            }
            FEscapedText.append(text.substr(copied, i - copied)).push_back('.');
            copied = i;
        }
        const auto* found =
            static_cast<const char*>(std::memchr(text.data() + i, '\n', text.size() - i));
        if (found == nullptr) {
            FLinePosition = text.back() == '\r' ? LinePosition::AfterCR : LinePosition::InLine;
            break;
        }
        const auto lineFeed = static_cast<size_t>(found - text.data());
        const bool afterCR =
            lineFeed > i ? text[lineFeed - 1] == '\r' : FLinePosition == LinePosition::AfterCR;
        FLinePosition = afterCR ? LinePosition::AtLineStart : LinePosition::InLine;
        i = lineFeed + 1;
    }
    if (escaped) {
        FEscapedText.append(text.substr(copied));
        text = FEscapedText;
    }
    RequireHandler();
    IOHandler()->WriteBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void TIdMessageClient::WriteMessageLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    WriteMessageText(line);
}

void TIdMessageClient::WriteMessageLines(const StringList& lines) {
    WriteMessageText(lines.Text());
}

void TIdMessageClient::BeginMessageText() {
    FLinePosition = LinePosition::AtLineStart;
}

void TIdMessageClient::SendMessage(TIdMessage& msg, bool headersOnly) {
    BeginMessageText();
    if (msg.NoEncode()) {
        SendNoEncode(msg, headersOnly);
        return;
    }
    CheckPartHeaderValues(msg);
    SendHeaders(msg);
    if (!headersOnly) {
        SendBody(msg);
    }
}

void TIdMessageClient::SendNoEncode(TIdMessage& msg, bool headersOnly) {
    WritePhase phase(*this);
    WriteMessageLines(msg.Headers());
    WriteMessageLine("");
    if (!headersOnly) {
        WriteBodyText(msg);
    }
}

void TIdMessageClient::SendHeaders(TIdMessage& msg) {
    msg.GenerateHeaders();
    WriteMessageLines(msg.LastGeneratedHeaders());
}

void TIdMessageClient::WriteBodyText(TIdMessage& msg) {
    for (const std::string& line : msg.Body()) {
        WriteMessageLine(line);
    }
}

void TIdMessageClient::SendBody(TIdMessage& msg) {
    CheckPartHeaderValues(msg);
    TTransfer transfer = TTransfer::bit8;
    char headerEncoding = 'B';
    std::string charSet;
    msg.InitializeIso(transfer, headerEncoding, charSet);
    FIsoJapanese = transfer == TTransfer::iso2022jp;
    WritePhase phase(*this);
    const std::string& bodyTransfer = msg.ContentTransferEncoding();
    if (!msg.IsSinglePartMime() && (TextEqualsNoCase(bodyTransfer, "base64") ||
                                    TextEqualsNoCase(bodyTransfer, "quoted-printable"))) {
        SendEncodedBody(msg);
    } else if (msg.Encoding() == TIdMessageEncoding::mePlainText) {
        SendPlainTextBody(msg);
    } else {
        SendMimeBody(msg);
    }
}

void TIdMessageClient::SendEncodedBody(TIdMessage& msg) {
    RaiseIf<EIdException>(msg.MessageParts().Count() > 0, RSMessagePartsWithTransferEncoding);
    WriteMessageLine("");
    ReportStatus(TIdStatus::hsStatusText, {RSMsgClientEncodingText});
    std::unique_ptr<TIdMessageEncoder> encoder;
    if (TextEqualsNoCase(msg.ContentTransferEncoding(), "base64")) {
        encoder = std::make_unique<TIdMessageEncoderMIME>();
    } else {
        encoder = std::make_unique<TIdMessageEncoderQuotedPrintable>();
    }
    EncodeLines(msg.Body(), *encoder);
}

void TIdMessageClient::EncodeLines(const StringList& lines, TIdMessageEncoder& encoder) {
    MemoryStream content;
    lines.SaveToStream(content);
    content.SetPosition(0);
    TIdStreamVCL source(&content, false);
    TIdTCPStream destination(*this);
    encoder.EncodeToStream(source, destination);
}

void TIdMessageClient::SendPlainTextBody(TIdMessage& msg) {
    WriteMessageLine("");
    ReportStatus(TIdStatus::hsStatusText, {RSMsgClientEncodingText});
    if (FIsoJapanese) {
        for (const std::string& line : msg.Body()) {
            WriteMessageLine(EncodeIso2022Jp(line));
        }
    } else {
        WriteBodyText(msg);
    }
    WriteMessageLine("");
    for (int i = 0; i < msg.MessageParts().Count(); ++i) {
        TIdMessagePart* part = msg.MessageParts()[i];
        if (auto* text = dynamic_cast<TIdText*>(part)) {
            WriteMessageLine("");
            WriteMessageLine(RSTextAttachmentStart);
            ReportStatus(TIdStatus::hsStatusText, {RSMsgClientEncodingText});
            WriteTextPart(*text);
            WriteMessageLine(RSTextAttachmentEnd);
        } else if (auto* attachment = dynamic_cast<TIdAttachment*>(part)) {
            WritePlainTextAttachment(msg, *attachment);
        }
        WriteMessageLine("");
    }
}

void TIdMessageClient::WritePlainTextAttachment(TIdMessage& msg, TIdAttachment& part) {
    ReportStatus(TIdStatus::hsStatusText, {RSMsgClientEncodingAttachment});
    if (part.ContentTransfer().empty()) {
        const std::string& encoding = msg.AttachmentEncoding();
        const bool usable = TextEqualsNoCase(encoding, "UUE") || TextEqualsNoCase(encoding, "XXE");
        part.SetContentTransfer(usable ? encoding : "UUE");
    }
    std::unique_ptr<TIdMessageEncoder> encoder;
    if (TextEqualsNoCase(part.ContentTransfer(), "XXE")) {
        encoder = std::make_unique<TIdMessageEncoderXXE>();
    } else {
        encoder = std::make_unique<TIdMessageEncoderUUE>();
    }
    encoder->SetFilename(part.FileName());
    EncodeAttachment(part, *encoder);
}

void TIdMessageClient::EncodeAttachment(TIdAttachment& part, TIdMessageEncoder& encoder) {
    TIdTCPStream destination(*this);
    OpenedContent content(part);
    TIdStreamVCL source(&content.Content(), false);
    encoder.EncodeToStream(source, destination);
}

void TIdMessageClient::SendMimeBody(TIdMessage& msg) {
    msg.MIMEBoundary().Clear();
    TIdText* madeFromBody = nullptr;
    std::string boundary;
    if (!msg.IsSinglePartMime()) {
        WriteMessageLine("");
        madeFromBody = WritePreamble(msg);
        WriteMessageLine("");
        boundary = TIdMessage::BoundaryString();
        msg.MIMEBoundary().Push(boundary, -1);
    }
    if (madeFromBody != nullptr) {
        WriteMessageLine("--" + boundary);
        ReportStatus(TIdStatus::hsStatusText, {RSMsgClientEncodingText});
        WriteTextPart(*madeFromBody);
        WriteMessageLine("");
    }
    WriteMimeParts(msg, madeFromBody, boundary);
    if (msg.MessageParts().Count() > 0) {
        while (msg.MIMEBoundary().Count() > 0) {
            WriteMessageLine("--" + msg.MIMEBoundary().Boundary() + "--");
            WriteMessageLine("");
            msg.MIMEBoundary().Pop();
        }
    }
}

TIdText* TIdMessageClient::WritePreamble(TIdMessage& msg) {
    TIdMessageParts& parts = msg.MessageParts();
    parts.CountParts();
    if (msg.IsBodyBlank()) {
        if (parts.Count() > 0) {
            WriteMessageLine(RSMIMEPreamble);
        }
        return nullptr;
    }
    if (msg.ConvertPreamble() && parts.TextPartCount() == 0 && parts.Count() > 0) {
        auto* text = parts.Add<TIdText>(&msg.Body());
        text->SetContentType("text/plain");
        text->SetContentTransfer("7bit");
        WriteMessageLine(RSMIMEPreamble);
        return text;
    }
    WriteBodyText(msg);
    return nullptr;
}

void TIdMessageClient::WriteMimeParts(TIdMessage& msg, TIdText* madeFromBody,
                                      std::string boundary) {
    TIdMIMEBoundary& stack = msg.MIMEBoundary();
    for (int i = 0; i < msg.MessageParts().Count(); ++i) {
        TIdMessagePart* part = msg.MessageParts()[i];
        if (part == madeFromBody) {
            continue;
        }
        if (StartsWithNoCase(part->ContentType(), "multipart/")) {
            WriteMessageLine("--" + boundary);
            boundary += TIdMessage::RandomBoundaryChar();
            stack.Push(boundary, i);
            WriteMessageLine("Content-Type: " + part->ContentType() + ";");
            WriteMessageLine(std::string(ParameterIndent) + "boundary=\"" + boundary + "\"");
            WriteMessageLine("");
            continue;
        }
        if (!msg.IsSinglePartMime()) {
            // A parent that is no open multipart (a wrong index) leaves the part at the top
            // level instead of closing boundaries that do not exist.
            while (part->ParentPart() != stack.ParentPart() && stack.Count() > 1) {
                WriteMessageLine("--" + boundary + "--");
                WriteMessageLine("");
                stack.Pop();
                boundary = stack.Boundary();
            }
            WriteMessageLine("--" + boundary);
        }
        if (auto* text = dynamic_cast<TIdText*>(part)) {
            ReportStatus(TIdStatus::hsStatusText, {RSMsgClientEncodingText});
            WriteTextPart(*text);
            WriteMessageLine("");
        } else if (auto* attachment = dynamic_cast<TIdAttachment*>(part)) {
            WriteAttachmentPart(*attachment);
        }
    }
}

void TIdMessageClient::WriteTextPart(TIdText& part) {
    if (part.ContentType().empty()) {
        part.SetContentType("text/plain");
    }
    if (part.ContentTransfer().empty()) {
        part.SetContentTransfer("quoted-printable");
    }
    WriteMessageLine(ContentTypeLine(part.ContentType(), part.CharSet(), " ; "));
    const bool encoded = TextEqualsNoCase(part.ContentTransfer(), "quoted-printable") ||
                         TextEqualsNoCase(part.ContentTransfer(), "base64");
    if (!encoded && part.HasEightBitText()) {
        part.SetContentTransfer("8bit");
    }
    WriteMessageLine("Content-Transfer-Encoding: " + part.ContentTransfer());
    if (!part.ContentID().empty()) {
        WriteMessageLine("Content-ID: " + part.ContentID());
    }
    WriteMessageLines(part.ExtraHeaders());
    WriteMessageLine("");
    WriteTextPartContent(part);
}

void TIdMessageClient::WriteTextPartContent(TIdText& part) {
    if (TextEqualsNoCase(part.ContentTransfer(), "quoted-printable")) {
        WriteQuotedPrintableLines(part.Body());
    } else if (TextEqualsNoCase(part.ContentTransfer(), "base64")) {
        TIdMessageEncoderMIME encoder;
        EncodeLines(part.Body(), encoder);
    } else {
        for (const std::string& line : part.Body()) {
            WriteMessageLine(line);
        }
    }
}

void TIdMessageClient::WriteQuotedPrintableLines(const StringList& lines) {
    std::string encoded;
    for (const std::string& line : lines) {
        encoded = TIdEncoder::EncodeTextWith<TIdEncoderQuotedPrintable>(line + "\r\n");
        if (FIsoJapanese) {
            encoded = EncodeIso2022Jp(encoded);
        }
        WriteMessageText(encoded);
    }
    if (!encoded.empty() && encoded.back() != '\r' && encoded.back() != '\n') {
        WriteMessageLine("");
    }
}

void TIdMessageClient::WriteAttachmentPart(TIdAttachment& part) {
    ReportStatus(TIdStatus::hsStatusText, {RSMsgClientEncodingAttachment});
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
    WriteMessageLine("");
}

void TIdMessageClient::WriteAttachmentHeaders(TIdAttachment& part) {
    const std::string name = Quoted(LastPathComponent(part.FileName()));
    if (TextEqualsNoCase(part.ContentTransfer(), "binhex40")) {
        part.SetContentType("application/mac-binhex40");
        const std::string charset =
            part.CharSet().empty() ? "" : "; charset=\"" + part.CharSet() + "\"";
        WriteMessageLine("Content-Type: " + part.ContentType() + charset + ";");
        WriteMessageLine(ParameterIndent + ("name=" + name));
    } else {
        WriteMessageLine(ContentTypeLine(part.ContentType(), part.CharSet(), "; ") + ";");
        WriteMessageLine(ParameterIndent + ("name=" + name));
        WriteMessageLine("Content-Transfer-Encoding: " + part.ContentTransfer());
        WriteMessageLine("Content-Disposition: " + part.ContentDisposition() + ";");
        WriteMessageLine(ParameterIndent + ("filename=" + name));
    }
    if (!part.ContentID().empty()) {
        WriteMessageLine("Content-ID: " + part.ContentID());
    }
    WriteMessageLines(part.ExtraHeaders());
    WriteMessageLine("");
}

void TIdMessageClient::WriteAttachmentContent(TIdAttachment& part) {
    const std::string& transfer = part.ContentTransfer();
    if (TextEqualsNoCase(transfer, "binhex40")) {
        TIdTCPStream destination(*this);
        OpenedContent content(part);
        TIdStreamVCL source(&content.Content(), false);
        TIdEncoderBinHex4 encoder;
        encoder.EncodeFile(part.FileName(), source, destination);
    } else if (TextEqualsNoCase(transfer, "base64")) {
        TIdMessageEncoderMIME encoder;
        encoder.SetFilename(part.FileName());
        EncodeAttachment(part, encoder);
    } else if (TextEqualsNoCase(transfer, "quoted-printable")) {
        TIdMessageEncoderQuotedPrintable encoder;
        encoder.SetFilename(part.FileName());
        EncodeAttachment(part, encoder);
    } else {
        OpenedContent content(part);
        CopyLines(content.Content());
    }
}

void TIdMessageClient::CopyLines(Stream& source) {
    std::string block(CopyBlockSize, '\0');
    std::string out;
    bool afterCR = false;
    int64_t count = 0;
    while ((count = source.Read(block.data(), CopyBlockSize)) > 0) {
        out.clear();
        for (int64_t i = 0; i < count; ++i) {
            const char c = block[static_cast<size_t>(i)];
            const bool lineFeedOfCR = afterCR && c == '\n';
            afterCR = c == '\r';
            if (afterCR) {
                out += "\r\n";
            } else if (!lineFeedOfCR) {
                out += c;
            }
        }
        WriteMessageText(out);
    }
}
