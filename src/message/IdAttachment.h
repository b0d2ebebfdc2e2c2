// The base of message attachments: a part whose content is read from a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "message/IdMessageParts.h"

class Stream;

/// An attachment; descendants decide where the content is kept.
class TIdAttachment : public TIdMessagePart {
public:
    /// Copies Headers, ExtraHeaders and FileName from another attachment.
    void Assign(const TIdAttachment& source);

    /// The name written in the name and filename parameters.
    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string value) { FFileName = std::move(value); }

    /// The header content type without its parameters.
    std::string HeaderContentType() const override;
    TIdMessagePartType PartKind() const override { return TIdMessagePartType::mptAttachment; }

    /// The "Content-Disposition" value of Headers up to its first ";".
    virtual std::string ContentDisposition() const;
    /// The NAME parameter of the header content type.
    virtual std::string ContentTypeName() const;
    /// Sets "Content-Disposition" in Headers.
    virtual void SetContentDisposition(const std::string& value);
    /// A readable stream over the content, owned by the attachment until CloseReadStream.
    virtual Stream& OpenReadStream() = 0;
    virtual void CloseReadStream() = 0;
    /// The content's size in bytes when it is known without reading the content; none (the
    /// default) when only reading it to its end would tell.
    virtual std::optional<int64_t> ContentSize() const { return std::nullopt; }
    /// A writable stream for received content, owned by the attachment until CloseTempStream.
    virtual Stream& OpenTempStream() = 0;
    virtual void CloseTempStream() = 0;
    /// Writes the content into a new or emptied file.
    virtual void SaveToFile(const std::string& fileName);
    /// Copies the content into the stream.
    virtual void SaveToStream(Stream& stream);

protected:
    explicit TIdAttachment(CollectionBase* collection);

private:
    std::string FFileName;
};
