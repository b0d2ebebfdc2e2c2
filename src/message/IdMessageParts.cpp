/*
 * Provides the parts of a message and the collection that holds them. A part keeps its MIME fields
 * as header lines, so its getters and setters read and write that list instead of separate
 * members. The collection looks up the encoder for attachments and counts the parts by kind when
 * asked.
 */
#include "message/IdMessageParts.h"

#include "coders/IdMessageCoder.h"
#include "net/IdResourceStrings.h"
#include "protocols/IdGlobal.h"

std::string HeaderParameterValue(std::string_view headerValue, std::string_view parameter) {
    // The search runs on an upper-case copy, but the result is cut from the original, which keeps
    // its case; both have the same length, so positions agree. In "text/plain; charset=utf-8;
    // format=flowed" the key is found at 12 and is 8 long, so the value starts at 20 and ends
    // before the next ";".
    const std::string key = UpperCaseAscii(parameter) + "=";
    const std::string upper = UpperCaseAscii(headerValue);
    std::size_t at = upper.find(key);
    if (at == std::string::npos) {
        return {};
    }
    std::string_view rest = headerValue.substr(at + key.size());
    if (!rest.empty() && rest[0] == '"') {
        rest.remove_prefix(1);
        // A quoted value may contain ";". Without a closing quote, everything to the end is taken.
        return std::string(rest.substr(0, rest.find('"')));
    }
    return std::string(rest.substr(0, rest.find(';')));
}

TIdMessagePart::TIdMessagePart(CollectionBase* collection) : CollectionItem(collection) {
    // Leaving the constructor by an exception runs the base destructor, which takes the
    // half-made part out of the collection again.
    RaiseError<EIdCanNotCreateMessagePart>(RSTIdMessagePartCreate);
}

TIdMessagePart::TIdMessagePart(CollectionBase* collection, DescendantTag)
    : CollectionItem(collection) {}

void TIdMessagePart::AssignHeaders(const TIdMessagePart& source) {
    FHeaders.Assign(source.FHeaders);
    FExtraHeaders.Assign(source.FExtraHeaders);
}

std::string TIdMessagePart::HeaderContentType() const {
    return FHeaders.Value("Content-Type");
}

std::string TIdMessagePart::HeaderContentTransfer() const {
    return FHeaders.Value("Content-Transfer-Encoding");
}

std::string TIdMessagePart::ContentID() const {
    return FHeaders.Value("Content-ID");
}

std::string TIdMessagePart::ContentLocation() const {
    return FHeaders.Value("Content-Location");
}

void TIdMessagePart::SetHeaderContentType(const std::string& value) {
    FHeaders.SetValue("Content-Type", value);
}

void TIdMessagePart::SetHeaderContentTransfer(const std::string& value) {
    FHeaders.SetValue("Content-Transfer-Encoding", value);
}

void TIdMessagePart::SetContentID(const std::string& value) {
    FHeaders.SetValue("Content-ID", value);
}

void TIdMessagePart::SetContentLocation(const std::string& value) {
    FHeaders.SetValue("Content-Location", value);
}

TIdMessageParts::TIdMessageParts(TIdMessage* message) : FMessage(message) {
    SetAttachmentEncoding("MIME");
}

void TIdMessageParts::SetAttachmentEncoding(const std::string& name) {
    // Looked up before either field is assigned, so an unknown name raises and leaves the old pair
    // intact.
    TIdMessageEncoderInfo* info = FindEncoderInfo(name);
    FMessageEncoderInfo = info;
    FAttachmentEncoding = name;
}

// The counts are a snapshot, so call this again after parts change. Text parts and attachments add
// up to Count(), while related parts are counted besides: a text and an image with a Content-ID
// give 1, 1 and 1.
void TIdMessageParts::CountParts() {
    FTextPartCount = 0;
    FAttachmentCount = 0;
    FRelatedPartCount = 0;
    for (int i = 0; i < Count(); ++i) {
        const TIdMessagePart* part = Items(i);
        if (!part->ContentID().empty()) {
            ++FRelatedPartCount;
        }
        if (part->PartKind() == TIdMessagePartType::mptText) {
            ++FTextPartCount;
        } else {
            ++FAttachmentCount;
        }
    }
}
