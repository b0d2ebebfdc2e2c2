/*
 * Holds an e-mail message in memory, turns its properties into a header block and makes the
 * boundary strings of multipart bodies. GenerateHeaders drives the work: it counts the parts,
 * settles the encoding, corrects the transfers, picks a content type and then fills the
 * last-generated list in three private steps for addresses, content and the rest. These steps
 * share that list and the message's fields, so their order matters. Some decisions are stored back
 * into the message, where the next generation finds them. The boundary belongs to the process, not
 * to a message.
 */
#include "message/IdMessage.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "coders/IdMessageCoder.h"
#include "message/IdAttachmentFile.h"
#include "message/IdText.h"
#include "platform/DateTime.h"
#include "protocols/IdCharsets.h"
#include "protocols/IdGlobal.h"
#include "protocols/IdGlobalProtocols.h"

namespace {

constexpr CharsetNumber kIso2022Jp = 64;
constexpr CharsetNumber kIso8859_1 = 223;
constexpr int kBoundaryLength = 34;

/// A uniformly spread value in [0, 1) from the process's generator, seeded from the clock.
double RandomUniform() {
    // Static, so the clock seeds it once, on the first call; seeding at each call could repeat
    // values within one clock tick.
    static std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

/// Empty stays empty; otherwise the value with "<" in front and ">" behind unless present.
std::string InAngleBrackets(const std::string& value) {
    // front() and back() need at least one character, so the empty case leaves first. The two ends
    // are tested separately: both "a@b" and "<a@b" become "<a@b>".
    if (value.empty()) {
        return value;
    }
    return (value.front() == '<' ? "" : "<") + value + (value.back() == '>' ? "" : ">");
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names) {
        if (TextEqualsNoCase(name, candidate)) {
            return true;
        }
    }
    return false;
}

/// Every line must stay one physical header line when it is copied into the header block.
void CheckCopiedLines(const TIdHeaderList& lines) {
    for (const std::string& line : lines) {
        CheckHeaderLineBreaks(line);
    }
}

} // namespace

void TIdMIMEBoundary::Push(const std::string& boundary, int32_t parentPart) {
    FBoundaryList.Insert(0, boundary);
    // The index is kept as text because the list holds strings. Both lists change together, so
    // that entry 0 of each describes the same boundary.
    FParentPartList.Insert(0, std::to_string(parentPart));
}

void TIdMIMEBoundary::Pop() {
    FBoundaryList.Delete(0);
    FParentPartList.Delete(0);
}

std::string TIdMIMEBoundary::Boundary() const {
    return FBoundaryList.IsEmpty() ? "" : FBoundaryList[0];
}

int32_t TIdMIMEBoundary::ParentPart() const {
    return FParentPartList.IsEmpty() ? -1 : static_cast<int32_t>(TextToInt(FParentPartList[0], -1));
}

void TIdMIMEBoundary::Clear() {
    FBoundaryList.Clear();
    FParentPartList.Clear();
}

TIdMIMEBoundaryStrings& TIdMIMEBoundaryStrings::Instance() {
    static TIdMIMEBoundaryStrings instance;
    return instance;
}

const std::string& TIdMIMEBoundaryStrings::Boundary() {
    // Empty means not made yet, so after SetBoundary with an empty string the next call makes a
    // new one.
    if (FBoundary.empty()) {
        FBoundary = NewBoundary();
    }
    return FBoundary;
}

std::string TIdMIMEBoundaryStrings::NewBoundary() {
    std::string boundary(kBoundaryLength, ' ');
    for (char& c : boundary) {
        c = TIdMessage::RandomBoundaryChar();
    }
    // The cast drops the fraction. A draw of 0 gives p = 1 and puts the pair at indexes 0 and 1; a
    // draw just under 1 gives about 33.49, so p = 33 and the pair takes 32 and 33, the last of the
    // 34.
    const auto p = static_cast<std::size_t>(32 * RandomUniform() + 1.5); // 1 to 33
    // Quoted-printable text follows "=" with hex digits or a line end, so "=_" keeps the boundary
    // from matching a line encoded that way.
    boundary[p - 1] = '=';
    boundary[p] = '_';
    return boundary;
}

// FMessageParts chose "MIME" as attachment encoding when it was built, and Clear leaves that
// alone, so a new message combines meDefault with "MIME".
TIdMessage::TIdMessage(Component* owner) : TIdBaseComponent(owner) {
    TIdMessage::Clear(); // this class's own; a derived class's override is not built yet
    FEncoding = TIdMessageEncoding::meDefault;
}

TIdMessage::~TIdMessage() = default;

void TIdMessage::Clear() {
    ClearHeader();
    ClearBody();
}

void TIdMessage::ClearHeader() {
    FCCList.Clear();
    FBccList.Clear();
    FDate = 0.0;
    FFromList.Clear();
    FNewsGroups.Clear();
    FOrganization.clear();
    FReferences.clear();
    FReplyTo.Clear();
    FSubject.clear();
    FRecipients.Clear();
    FPriority = TIdMessagePriority::mpNormal;
    FReceiptRecipient.SetText("");
    FContentType.clear();
    FCharSet.clear();
    FContentTransferEncoding.clear();
    FContentDisposition.clear();
    FSender.SetText("");
    FHeaders.Clear();
    FExtraHeaders.Clear();
    FMIMEBoundary.Clear();
    FMessageId.clear();
    FLastGeneratedHeaders.Clear();
    // Assigned directly, because SetEncoding would also switch the attachment encoding to "UUE".
    FEncoding = TIdMessageEncoding::meDefault;
    FConvertPreamble = true;
    FBccInHeader = false;
}

void TIdMessage::ClearBody() {
    FMessageParts.Clear();
    FBody.Clear();
}

void TIdMessage::SetEncoding(TIdMessageEncoding value) {
    FEncoding = value;
    // Every value but meMIME gives "UUE", meDefault included. This overwrites an attachment
    // encoding chosen earlier, so a caller who wants another one sets it after the encoding.
    SetAttachmentEncoding(value == TIdMessageEncoding::meMIME ? "MIME" : "UUE");
}

TIdEMailAddressItem& TIdMessage::From() {
    // Even a mere read through From adds an empty author to a list that had none.
    if (FFromList.Count() == 0) {
        FFromList.Add();
    }
    return *FFromList.Items(0);
}

void TIdMessage::SetInReplyTo(const std::string& value) {
    FInReplyTo = InAngleBrackets(value);
}

void TIdMessage::SetMessageId(const std::string& value) {
    FMessageId = InAngleBrackets(value);
}

void TIdMessage::SetUseNowForDate(bool value) {
    // Without this test, passing false again would replace a fixed date with the current time.
    if (value != UseNowForDate()) {
        FDate = value ? 0.0 : Now();
    }
}

bool TIdMessage::HasEightBitBody() const {
    const auto eightBit = [](const StringList& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            // Where char is signed, a byte such as 0xE9 would compare as negative; the cast makes
            // it 233.
            return std::any_of(line.begin(), line.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 128; });
        });
    };
    if (eightBit(FBody)) {
        return true;
    }
    for (int i = 0; i < FMessageParts.Count(); ++i) {
        const auto* text = dynamic_cast<const TIdText*>(FMessageParts.Items(i));
        // Quoted-printable and base64 turn 8-bit bytes into ASCII, so parts using them do not
        // count. Parts that are not text fail the cast and are passed over.
        if (text != nullptr && !IsOneOf(text->ContentTransfer(), {"quoted-printable", "base64"}) &&
            eightBit(text->Body())) {
            return true;
        }
    }
    return false;
}

bool TIdMessage::IsBodyBlank() const {
    return FBody.Text().find_first_not_of("\t\n\r ") == std::string::npos;
}

// Starts from the 8-bit transfer and the letter 'B', then adjusts one of them for two particular
// charsets. The event fires last, so it sees these choices and can replace any of the three
// values.
void TIdMessage::InitializeIso(TTransfer& transfer, char& headerEncoding, std::string& charSet) {
    transfer = TTransfer::bit8;
    headerEncoding = 'B';
    const CharsetNumber charset = SystemDefaultCharset();
    charSet = CharsetNameOf(charset);
    if (charset == kIso2022Jp) {
        transfer = TTransfer::iso2022jp;
    } else if (charset == kIso8859_1) {
        headerEncoding = 'Q';
    }
    DoInitializeIso(transfer, headerEncoding, charSet);
}

void TIdMessage::DoInitializeIso(TTransfer& transfer, char& headerEncoding, std::string& charSet) {
    if (OnInitializeISO) {
        OnInitializeISO(transfer, headerEncoding, charSet);
    }
}

std::string TIdMessage::BoundaryString() {
    return TIdMIMEBoundaryStrings::Instance().Boundary();
}

char TIdMessage::RandomBoundaryChar() {
    // The numbers map onto three runs of ASCII codes: 10 + 47 = 57 is "9", 11 + 54 = 65 is "A", 36
    // + 54 = 90 is "Z", 37 + 60 = 97 is "a" and 62 + 60 = 122 is "z".
    const auto v = static_cast<int>(61 * RandomUniform() + 1.5); // 1 to 62
    if (v <= 10) {
        return static_cast<char>(v + 47); // "0" to "9"
    }
    return static_cast<char>(v <= 36 ? v + 54 : v + 60); // "A" to "Z", "a" to "z"
}

TIdAttachment* TIdMessage::CreateAttachment(const StringList& headers) {
    TIdAttachment* attachment = nullptr;
    if (OnCreateAttachment) {
        OnCreateAttachment(*this, headers, attachment);
    }
    // The pointer starts as null, so a handler that leaves it untouched gets the default
    // attachment, added with an empty name.
    if (attachment == nullptr) {
        attachment = FMessageParts.Add<TIdAttachmentFile>(std::string());
    }
    return attachment;
}

// CountParts must come first because ChooseContentType reads its counts, and the encoding must be
// settled before the part transfers, since it decides which of them are valid. A message left at
// meDefault becomes meMIME with parts and mePlainText without, and keeps that in later calls until
// the encoding is set or the header cleared.
void TIdMessage::GenerateHeaders(bool utf8Headers) {
    FMessageParts.CountParts();
    const bool hasParts = FMessageParts.Count() > 0;
    if (FEncoding == TIdMessageEncoding::meDefault) {
        SetEncoding(hasParts ? TIdMessageEncoding::meMIME : TIdMessageEncoding::mePlainText);
    }
    NormalizePartTransfers();
    // MIME allows a multipart container no transfer that re-encodes its content, so "base64", for
    // example, is emptied here while "8bit" stays.
    if (hasParts && !FContentTransferEncoding.empty() &&
        !IsOneOf(FContentTransferEncoding, {"7bit", "binary", "8bit"})) {
        FContentTransferEncoding.clear();
    }
    std::string boundary;
    if (FEncoding == TIdMessageEncoding::meMIME) {
        boundary = BoundaryString();
        ChooseContentType();
        FMessageParts.MessageEncoderInfo()->PrepareMessageHeaders(*this);
    }
    HeaderEncoding encoding;
    InitializeIso(encoding.Transfer, encoding.Letter, encoding.CharSet);
    // Tested after InitializeIso, so that a charset chosen by the event counts; the UTF-8 letter
    // then replaces whatever letter the event left.
    if (utf8Headers && encoding.Transfer != TTransfer::iso2022jp &&
        TextEqualsNoCase(encoding.CharSet, "UTF-8")) {
        encoding.Letter = kUtf8HeaderLetter;
    }
    // Checked before the clear below, so a bad line raises while the previous block is still in
    // place. The encoding and the part transfers may have changed by then.
    CheckCopiedLines(FHeaders);
    CheckCopiedLines(FExtraHeaders);

    FLastGeneratedHeaders.Clear();
    // Copied first, so that the steps below set their named headers on top of the message's own
    // lines.
    FLastGeneratedHeaders.AddStrings(FHeaders);
    SetAddressHeaders(encoding);
    SetContentHeaders(boundary);
    SetTrailingHeaders(encoding);
}

// A transfer that does not fit the encoding is replaced: "UUE" becomes "base64" in a MIME message,
// and "base64" becomes "UUE" in a plain-text one. An empty transfer stays empty.
void TIdMessage::NormalizePartTransfers() {
    const bool mime = FEncoding == TIdMessageEncoding::meMIME;
    for (int i = 0; i < FMessageParts.Count(); ++i) {
        TIdMessagePart* part = FMessageParts.Items(i);
        const std::string& transfer = part->ContentTransfer();
        if (transfer.empty()) {
            continue;
        }
        if (mime && !IsOneOf(transfer, {"7bit", "8bit", "binary", "base64", "quoted-printable",
                                        "binhex40"})) {
            part->SetContentTransfer("base64");
        } else if (!mime && !IsOneOf(transfer, {"UUE", "XXE"})) {
            part->SetContentTransfer("UUE");
        }
    }
}

// One attachment is enough for multipart/mixed, however many text parts there are. Without
// attachments, two text parts give multipart/alternative, and one or none gives text/plain. A type
// already present wins, even one stored by an earlier generation, so parts added since then do not
// change it.
void TIdMessage::ChooseContentType() {
    if (!FContentType.empty()) {
        return;
    }
    const bool oneText = FMessageParts.TextPartCount() < 2;
    if (FMessageParts.AttachmentCount() > 0) {
        FContentType = "multipart/mixed";
    } else {
        FContentType = oneText ? "text/plain" : "multipart/alternative";
    }
}

void TIdMessage::SetAddressHeaders(const HeaderEncoding& encoding) {
    const char letter = encoding.Letter;
    const TTransfer transfer = encoding.Transfer;
    const std::string& charSet = encoding.CharSet;
    TIdHeaderList& headers = FLastGeneratedHeaders;
    headers.SetValue("From", EncodeAddressList(FFromList, letter, transfer, true, charSet));
    headers.SetValue("Subject", EncodeHeader(FSubject, "", letter, charSet, transfer));
    headers.SetValue("To", EncodeAddressList(FRecipients, letter, transfer, false, charSet));
    headers.SetValue("Cc", EncodeAddressList(FCCList, letter, transfer, false, charSet));
    // Unless BccInHeader is set the value is empty, which keeps the addresses in FBccList out of
    // the block.
    headers.SetValue("Bcc", FBccInHeader
                                ? EncodeAddressList(FBccList, letter, transfer, false, charSet)
                                : std::string());
    headers.SetValue("Newsgroups", FNewsGroups.CommaText());
}

void TIdMessage::SetContentHeaders(const std::string& boundary) {
    TIdHeaderList& headers = FLastGeneratedHeaders;
    if (FEncoding != TIdMessageEncoding::meMIME) {
        headers.SetValue("Content-Transfer-Encoding", FContentTransferEncoding);
        headers.SetValue("Content-Type", FContentType);
        return;
    }
    // A single part beside a body with text does not qualify; that message takes the path below
    // and gets a boundary.
    FIsSinglePartMime = FMessageParts.Count() == 1 && IsBodyBlank();
    if (FIsSinglePartMime) {
        // The single part's own headers complete the block when the message is written.
        headers.SetValue("MIME-Version", "1.0");
        return;
    }
    std::string contentType = FContentType;
    if (!FCharSet.empty()) {
        // The line break and tab fold the header, so the charset stands on a continuation line of
        // the same value.
        contentType += ";\r\n\tcharset=\"" + FCharSet + "\"";
    }
    if (FMessageParts.Count() > 0) {
        contentType += "; boundary=\"" + boundary + "\"";
    }
    headers.SetValue("Content-Type", contentType);
    headers.SetValue("MIME-Version", "1.0");
    headers.SetValue("Content-Transfer-Encoding", FContentTransferEncoding);
}

void TIdMessage::SetTrailingHeaders(const HeaderEncoding& encoding) {
    const char letter = encoding.Letter;
    const TTransfer transfer = encoding.Transfer;
    const std::string& charSet = encoding.CharSet;
    TIdHeaderList& headers = FLastGeneratedHeaders;
    headers.SetValue("Sender", FSender.Text());
    headers.SetValue("Reply-To", EncodeAddressList(FReplyTo, letter, transfer, false, charSet));
    headers.SetValue("Organization", EncodeHeader(FOrganization, "", letter, charSet, transfer));
    headers.SetValue("Disposition-Notification-To",
                     EncodeAddressItem(FReceiptRecipient, letter, transfer, false, charSet));
    headers.SetValue("References", FReferences);
    headers.SetValue("Date", FormatInternetDate(UseNowForDate() ? Now() : FDate));
    if (FPriority == TIdMessagePriority::mpNormal) {
        headers.SetValue("X-Priority", "");
    } else {
        // The enumeration starts at 0, so mpHighest is written as 1 and mpLowest as 5.
        headers.SetValue("X-Priority", std::to_string(static_cast<int>(FPriority) + 1));
    }
    headers.AddStrings(FExtraHeaders);
    // InReplyTo wins. Failing that, a Message-ID that came in with Headers or ExtraHeaders is
    // taken as the message replied to. This must precede the write of FMessageId below, or a
    // message would name itself as the one it answers.
    if (!FInReplyTo.empty()) {
        headers.SetValue("In-Reply-To", FInReplyTo);
    } else if (std::string messageId = headers.Value("Message-ID"); !messageId.empty()) {
        headers.SetValue("In-Reply-To", messageId);
    }
    if (!FMessageId.empty()) {
        headers.SetValue("Message-ID", FMessageId);
    }
}
