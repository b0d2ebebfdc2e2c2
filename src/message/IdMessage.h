// The in-memory e-mail message and the generation of its header block (RFC 5322, with the
// MIME headers of RFC 2045), and the boundaries of its multipart body (RFC 2046).
#pragma once

#include <functional>
#include <string>

#include "message/IdCoderHeader.h"
#include "message/IdEMailAddress.h"
#include "message/IdHeaderList.h"
#include "message/IdMessageParts.h"
#include "net/IdBaseComponent.h"
#include "platform/StringList.h"

class TIdAttachment;
class TIdMessage;

enum class TIdMessageEncoding { meDefault, meMIME, mePlainText };
enum class TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

/// Lets the application choose the transfer, the header encoding letter ('B', 'Q' or '8')
/// and the charset used to encode header text.
using TIdInitializeIsoEvent =
    std::function<void(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet)>;
/// Used only when a message is read: may provide the attachment for a part's headers.
using TIdCreateAttachmentEvent =
    std::function<void(TIdMessage& AMsg, const StringList& AHeaders, TIdAttachment*& AAttachment)>;

/// The stack of multipart boundaries used while a message is written; index 0 is the top.
class TIdMIMEBoundary {
public:
    /// Puts the boundary and the index of the part it belongs to on top.
    void Push(const std::string& boundary, int32_t parentPart);
    void Pop();
    /// The top boundary, or "".
    std::string Boundary() const;
    /// The part index of the top boundary, or -1.
    int32_t ParentPart() const;
    int32_t Count() const { return FBoundaryList.Count(); }
    void Clear();

private:
    StringList FBoundaryList;
    StringList FParentPartList;
};

/// The process-wide boundary string: made on first use, the same for every message after.
class TIdMIMEBoundaryStrings {
public:
    /// The one holder of the process.
    static TIdMIMEBoundaryStrings& Instance();
    /// The boundary, made by NewBoundary on first use.
    const std::string& Boundary();
    /// Replaces the boundary (a seam for tests that need a known boundary).
    void SetBoundary(std::string boundary) { FBoundary = std::move(boundary); }
    /// A fresh boundary: 34 random letters and digits with "=_" at a random place, anywhere
    /// from the very start ("=" first) to the very end ("_" last).
    static std::string NewBoundary();

private:
    TIdMIMEBoundaryStrings() = default;
    std::string FBoundary;
};

/// An e-mail message: addresses, subject, body lines, parts and the settings that decide how
/// it is encoded. A new message is cleared. TIdSMTP sends it; TIdMessageWriter writes the
/// same text into a stream.
///
/// \code{.cpp}
/// TIdMessage message;
/// message.From().SetText("Alice <alice@example.org>");
/// message.Recipients().SetListText("bob@example.org, carol@example.org");
/// message.SetSubject("Weekly report");
/// message.Body().Add("The figures are attached.");
/// message.MessageParts().Add<TIdAttachmentFile>("report.pdf");
/// \endcode
class TIdMessage : public TIdBaseComponent {
public:
    explicit TIdMessage(Component* owner = nullptr);
    ~TIdMessage() override;

    /// Empties the header fields (ClearHeader), then the body and parts (ClearBody).
    virtual void Clear();
    /// Resets every header field; InReplyTo and AttachmentEncoding are kept.
    void ClearHeader();
    /// Frees the parts and empties Body.
    void ClearBody();

    /// Message-level encoder for attachments, kept by MessageParts; an unknown name raises.
    const std::string& AttachmentEncoding() const { return FMessageParts.AttachmentEncoding(); }
    void SetAttachmentEncoding(const std::string& name) {
        FMessageParts.SetAttachmentEncoding(name);
    }
    StringList& Body() { return FBody; }
    const StringList& Body() const { return FBody; }
    void SetBody(const StringList& value) { FBody.Assign(value); }
    TIdEMailAddressList& BccList() { return FBccList; }
    void SetBccList(const TIdEMailAddressList& value) { FBccList.Assign(value); }
    const std::string& CharSet() const { return FCharSet; }
    void SetCharSet(std::string value) { FCharSet = std::move(value); }
    TIdEMailAddressList& CCList() { return FCCList; }
    void SetCCList(const TIdEMailAddressList& value) { FCCList.Assign(value); }
    /// Content type of the message; chosen by GenerateHeaders when empty.
    const std::string& ContentType() const { return FContentType; }
    void SetContentType(std::string value) { FContentType = std::move(value); }
    const std::string& ContentTransferEncoding() const { return FContentTransferEncoding; }
    void SetContentTransferEncoding(std::string value) {
        FContentTransferEncoding = std::move(value);
    }
    /// Stored only; not written by GenerateHeaders.
    const std::string& ContentDisposition() const { return FContentDisposition; }
    void SetContentDisposition(std::string value) { FContentDisposition = std::move(value); }
    /// Local date-time in days since 1899-12-30; 0 means the current time.
    double Date() const { return FDate; }
    void SetDate(double value) { FDate = value; }
    TIdMessageEncoding Encoding() const { return FEncoding; }
    /// Stores the encoding; AttachmentEncoding becomes "MIME" for meMIME, else "UUE".
    void SetEncoding(TIdMessageEncoding value);
    /// Headers appended unchanged after the generated ones.
    TIdHeaderList& ExtraHeaders() { return FExtraHeaders; }
    TIdEMailAddressList& FromList() { return FFromList; }
    /// The first author, added empty when there is none.
    TIdEMailAddressItem& From();
    /// Copies name and address into the first author.
    void SetFrom(const TIdEMailAddressItem& value) { From().Assign(value); }
    StringList& NewsGroups() { return FNewsGroups; }
    /// Send Headers and Body as they are, generating and encoding nothing.
    bool NoEncode() const { return FNoEncode; }
    void SetNoEncode(bool value) { FNoEncode = value; }
    /// Used only when a message is read.
    bool NoDecode() const { return FNoDecode; }
    void SetNoDecode(bool value) { FNoDecode = value; }
    const std::string& Organization() const { return FOrganization; }
    void SetOrganization(std::string value) { FOrganization = std::move(value); }
    TIdMessagePriority Priority() const { return FPriority; }
    void SetPriority(TIdMessagePriority value) { FPriority = value; }
    /// Address for disposition notifications.
    TIdEMailAddressItem& ReceiptRecipient() { return FReceiptRecipient; }
    void SetReceiptRecipient(const TIdEMailAddressItem& value) { FReceiptRecipient.Assign(value); }
    /// The primary recipients (the "To" field).
    TIdEMailAddressList& Recipients() { return FRecipients; }
    const std::string& References() const { return FReferences; }
    void SetReferences(std::string value) { FReferences = std::move(value); }
    /// The message identifier replied to, stored in angle brackets.
    const std::string& InReplyTo() const { return FInReplyTo; }
    void SetInReplyTo(const std::string& value);
    TIdEMailAddressList& ReplyTo() { return FReplyTo; }
    const std::string& Subject() const { return FSubject; }
    void SetSubject(std::string value) { FSubject = std::move(value); }
    /// The sender, when different from the author.
    TIdEMailAddressItem& Sender() { return FSender; }
    void SetSender(const TIdEMailAddressItem& value) { FSender.Assign(value); }
    /// True exactly when Date is 0. Setting true clears Date; setting false stores the
    /// current local time; setting the present value does nothing.
    bool UseNowForDate() const { return FDate == 0.0; }
    void SetUseNowForDate(bool value);
    /// The header block made by the last GenerateHeaders.
    const TIdHeaderList& LastGeneratedHeaders() const { return FLastGeneratedHeaders; }
    /// When there are parts but no text part, the writer turns the body into a text part.
    bool ConvertPreamble() const { return FConvertPreamble; }
    void SetConvertPreamble(bool value) { FConvertPreamble = value; }
    /// Raise when a received attachment file turns out to be blocked.
    bool ExceptionOnBlockedAttachments() const { return FExceptionOnBlockedAttachments; }
    void SetExceptionOnBlockedAttachments(bool value) { FExceptionOnBlockedAttachments = value; }

    /// The message's own header lines; generation starts from a copy of them.
    TIdHeaderList& Headers() { return FHeaders; }
    TIdMessageParts& MessageParts() { return FMessageParts; }
    TIdMIMEBoundary& MIMEBoundary() { return FMIMEBoundary; }
    const std::string& MessageId() const { return FMessageId; }
    /// Stores the identifier in angle brackets. Empty for a new message; once set,
    /// GenerateHeaders writes it as the last header, "Message-ID".
    void SetMessageId(const std::string& value);
    /// Set by GenerateHeaders: a MIME message with exactly one part and a blank body.
    bool IsSinglePartMime() const { return FIsSinglePartMime; }
    /// Whether GenerateHeaders writes the Bcc header (false unless set).
    bool BccInHeader() const { return FBccInHeader; }
    void SetBccInHeader(bool value) { FBccInHeader = value; }

    TIdInitializeIsoEvent OnInitializeISO;
    TIdCreateAttachmentEvent OnCreateAttachment;

    /// Fills LastGeneratedHeaders from the properties. May set Encoding, ContentType, the
    /// parts' ContentTransfer, IsSinglePartMime, and an unnamed author's name. A line break
    /// in a header value or in a line of Headers or ExtraHeaders that would start a header
    /// line of its own raises EIdHeaderLineBreak. With utf8Headers (for a session that
    /// carries UTF-8 headers, RFC 6532) and the UTF-8 charset, header text is written with
    /// kUtf8HeaderLetter: UTF-8 as it is instead of encoded words.
    void GenerateHeaders(bool utf8Headers = false);
    /// Whether writing the message sends 8-bit bytes as they are: the body, or a text part
    /// without a quoted-printable or base64 transfer, holds a byte of 128 or more.
    bool HasEightBitBody() const;
    /// Whether Body holds nothing but tabs, line ends and spaces.
    bool IsBodyBlank() const;
    /// The transfer, header encoding letter and charset for header text, from the locale's
    /// default charset, as OnInitializeISO leaves them.
    void InitializeIso(TTransfer& transfer, char& headerEncoding, std::string& charSet);
    /// The process-wide boundary.
    static std::string BoundaryString();
    /// One random letter or digit.
    static char RandomBoundaryChar();

    /// Used only when a message is read: OnCreateAttachment, else a new TIdAttachmentFile.
    virtual TIdAttachment* CreateAttachment(const StringList& headers);

protected:
    /// Fires OnInitializeISO when it is set.
    virtual void DoInitializeIso(TTransfer& transfer, char& headerEncoding, std::string& charSet);

private:
    struct HeaderEncoding {
        TTransfer Transfer = TTransfer::bit8;
        char Letter = 'B';
        std::string CharSet;
    };
    void NormalizePartTransfers();
    void ChooseContentType();
    void SetAddressHeaders(const HeaderEncoding& encoding);
    void SetContentHeaders(const std::string& boundary);
    void SetTrailingHeaders(const HeaderEncoding& encoding);

    StringList FBody;
    TIdEMailAddressList FRecipients{this};
    TIdEMailAddressList FBccList{this};
    TIdEMailAddressList FCCList{this};
    TIdMessageParts FMessageParts{this};
    StringList FNewsGroups;
    TIdHeaderList FHeaders;
    TIdEMailAddressList FFromList{this};
    TIdEMailAddressList FReplyTo{this};
    TIdEMailAddressItem FSender;
    TIdHeaderList FExtraHeaders;
    TIdEMailAddressItem FReceiptRecipient;
    TIdMIMEBoundary FMIMEBoundary;
    TIdHeaderList FLastGeneratedHeaders;

    std::string FCharSet;
    std::string FContentType;
    std::string FContentTransferEncoding;
    std::string FContentDisposition;
    double FDate = 0.0;
    TIdMessageEncoding FEncoding = TIdMessageEncoding::meDefault;
    bool FNoEncode = false;
    bool FNoDecode = false;
    std::string FOrganization;
    TIdMessagePriority FPriority = TIdMessagePriority::mpNormal;
    std::string FReferences;
    std::string FInReplyTo;
    std::string FSubject;
    bool FConvertPreamble = true;
    bool FExceptionOnBlockedAttachments = false;
    std::string FMessageId;
    bool FIsSinglePartMime = false;
    bool FBccInHeader = false;
};
