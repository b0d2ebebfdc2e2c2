// The parts of a message: text parts and attachments in one owned collection
// (RFC 2045 and RFC 2046 body parts).
#pragma once

#include <string>
#include <string_view>

#include "message/IdHeaderList.h"
#include "net/IdExceptionCore.h"
#include "platform/Collection.h"

class TIdMessage;
class TIdMessageEncoderInfo;

/// What a part holds: text or an attachment.
enum class TIdMessagePartType { mptText, mptAttachment };

/// The value of a parameter of a header value: the text after "NAME=" (name ignoring case),
/// up to the next double quote when it starts with one, else up to ";" or the end.
std::string HeaderParameterValue(std::string_view headerValue, std::string_view parameter);

/// One part of a message. Only descendants can be created: creating the class itself raises
/// EIdCanNotCreateMessagePart and leaves no part in the collection.
class TIdMessagePart : public CollectionItem {
public:
    /// Raises EIdCanNotCreateMessagePart "TIdMessagePart can not be created.  Use descendant
    /// classes. ".
    explicit TIdMessagePart(CollectionBase* collection);

    /// Transfer encoding of the part ("7bit", "base64", ...); empty: chosen by the writer.
    const std::string& ContentTransfer() const { return FContentTransfer; }
    void SetContentTransfer(std::string value) { FContentTransfer = std::move(value); }
    /// Content type without parameters; empty: chosen by the writer.
    const std::string& ContentType() const { return FContentType; }
    void SetContentType(std::string value) { FContentType = std::move(value); }
    /// Charset parameter written with the content type.
    const std::string& CharSet() const { return FCharSet; }
    void SetCharSet(std::string value) { FCharSet = std::move(value); }
    /// Headers written after the part's own headers.
    TIdHeaderList& ExtraHeaders() { return FExtraHeaders; }
    const TIdHeaderList& ExtraHeaders() const { return FExtraHeaders; }
    void SetExtraHeaders(const TIdHeaderList& value) { FExtraHeaders.Assign(value); }
    /// The part's own header lines (content identifier, location, disposition).
    TIdHeaderList& Headers() { return FHeaders; }
    const TIdHeaderList& Headers() const { return FHeaders; }
    /// Index of the multipart part this part belongs to; -1 for the top level.
    int32_t ParentPart() const { return FParentPart; }
    void SetParentPart(int32_t value) { FParentPart = value; }
    /// Set when the part was decoded from a received message.
    bool IsEncoded() const { return FIsEncoded; }
    void SetIsEncoded(bool value) { FIsEncoded = value; }

    /// The "Content-Type" value of Headers.
    virtual std::string HeaderContentType() const;
    /// The "Content-Transfer-Encoding" value of Headers.
    virtual std::string HeaderContentTransfer() const;
    /// The "Content-ID" value of Headers.
    virtual std::string ContentID() const;
    /// The "Content-Location" value of Headers.
    virtual std::string ContentLocation() const;
    virtual void SetHeaderContentType(const std::string& value);
    virtual void SetHeaderContentTransfer(const std::string& value);
    /// Sets "Content-ID" in Headers; an empty value removes it.
    virtual void SetContentID(const std::string& value);
    /// Sets "Content-Location" in Headers; an empty value removes it.
    virtual void SetContentLocation(const std::string& value);
    /// Text or attachment; the base class counts as an attachment.
    virtual TIdMessagePartType PartKind() const { return TIdMessagePartType::mptAttachment; }

protected:
    struct DescendantTag {};
    /// Creates the part in the collection: empty header lists, not encoded, top level.
    TIdMessagePart(CollectionBase* collection, DescendantTag);
    /// Copies Headers and ExtraHeaders (the field-backed values are not copied).
    void AssignHeaders(const TIdMessagePart& source);

private:
    std::string FContentTransfer;
    std::string FContentType;
    std::string FCharSet;
    TIdHeaderList FExtraHeaders;
    TIdHeaderList FHeaders;
    int32_t FParentPart = -1;
    bool FIsEncoded = false;
};

/// The parts of one message, owned by it.
class TIdMessageParts : public Collection<TIdMessagePart> {
public:
    /// An empty collection of the message (or none); AttachmentEncoding "MIME".
    explicit TIdMessageParts(TIdMessage* message = nullptr);

    TIdMessage* Owner() const { return FMessage; }

    /// Name of the message-level encoder used for attachments ("MIME" at creation).
    const std::string& AttachmentEncoding() const { return FAttachmentEncoding; }
    /// Looks the name up in the encoder registry (an unknown name raises EIdException
    /// "Message encoder not found: NAME" and keeps the previous name), then stores it.
    void SetAttachmentEncoding(const std::string& name);
    /// The registry entry of AttachmentEncoding.
    TIdMessageEncoderInfo* MessageEncoderInfo() const { return FMessageEncoderInfo; }

    /// Recounts text parts, attachments and parts with a content identifier.
    void CountParts();
    int32_t TextPartCount() const { return FTextPartCount; }
    int32_t AttachmentCount() const { return FAttachmentCount; }
    int32_t RelatedPartCount() const { return FRelatedPartCount; }

private:
    TIdMessage* FMessage;
    std::string FAttachmentEncoding;
    TIdMessageEncoderInfo* FMessageEncoderInfo = nullptr;
    int32_t FTextPartCount = 0;
    int32_t FAttachmentCount = 0;
    int32_t FRelatedPartCount = 0;
};
