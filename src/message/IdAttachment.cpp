/*
 * Gives attachment header values without their parameters, and copies content out through
 * whichever stream the descendant opens.
 */
#include "message/IdAttachment.h"

#include "platform/Streams.h"

TIdAttachment::TIdAttachment(CollectionBase* collection)
    : TIdMessagePart(collection, DescendantTag{}) {}

void TIdAttachment::Assign(const TIdAttachment& source) {
    AssignHeaders(source);
    FFileName = source.FFileName;
}

std::string TIdAttachment::HeaderContentType() const {
    std::string value = TIdMessagePart::HeaderContentType();
    // Without a ";" find returns npos and substr keeps the whole value; "image/png; name=x"
    // becomes "image/png".
    return value.substr(0, value.find(';'));
}

std::string TIdAttachment::ContentDisposition() const {
    std::string value = Headers().Value("Content-Disposition");
    return value.substr(0, value.find(';'));
}

std::string TIdAttachment::ContentTypeName() const {
    // Asks the base class, because the override here has already cut off the parameters that NAME
    // is looked up in.
    return HeaderParameterValue(TIdMessagePart::HeaderContentType(), "NAME");
}

void TIdAttachment::SetContentDisposition(const std::string& value) {
    Headers().SetValue("Content-Disposition", value);
}

void TIdAttachment::SaveToFile(const std::string& fileName) {
    FileStream file(fileName, FileMode::fmCreate);
    SaveToStream(file);
}

void TIdAttachment::SaveToStream(Stream& stream) {
    Stream& content = OpenReadStream();
    try {
        stream.CopyFrom(content, 0);
    } catch (...) {
        // A failed copy must still release the read stream before the error goes on to the caller.
        CloseReadStream();
        throw;
    }
    CloseReadStream();
}
