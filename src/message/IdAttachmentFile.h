// An attachment whose content is a file.
#pragma once

#include <memory>
#include <string>

#include "message/IdAttachment.h"

class FileStream;

/// An attachment backed by a file. The file is opened only when the content is read, so a
/// missing file fails then, with the platform's file-open error. The message's parts own it.
///
/// \code{.cpp}
/// auto* attachment = message.MessageParts().Add<TIdAttachmentFile>("/tmp/report.pdf");
/// attachment->SetContentType("application/pdf"); // FileName() is "report.pdf"
/// \endcode
class TIdAttachmentFile : public TIdAttachment {
public:
    /// FileName is the text after the last "/" of the path; StoredPath the path unchanged.
    /// The file is not looked at here.
    explicit TIdAttachmentFile(CollectionBase* collection, const std::string& path = {});
    /// Deletes StoredPath when it is a temporary file of received content.
    ~TIdAttachmentFile() override;

    /// The file that holds the content.
    const std::string& StoredPath() const { return FStoredPath; }
    void SetStoredPath(std::string value) { FStoredPath = std::move(value); }
    /// Whether StoredPath is a temporary file made for received content.
    bool IsTempFile() const { return FIsTempFile; }
    /// Whether received content was blocked (its file vanished before it was closed).
    bool Blocked() const { return FBlocked; }

    /// Opens StoredPath for reading (others may read, not write); EFOpenError when it cannot.
    Stream& OpenReadStream() override;
    void CloseReadStream() override;
    /// The size of StoredPath when it is a regular file that is not empty; none for a pipe,
    /// a FIFO, a device, a missing file, or an empty size (which a /proc file also shows).
    std::optional<int64_t> ContentSize() const override;
    /// Creates a new file in the temporary folder, which becomes StoredPath.
    Stream& OpenTempStream() override;
    /// Closes the stream; raises EIdMessageCannotLoad "Attachment %s is blocked." when the
    /// file is gone and the message asks for it (ExceptionOnBlockedAttachments).
    void CloseTempStream() override;
    /// Copies StoredPath to fileName, which must not exist yet; EIdException "Error saving
    /// attachment." otherwise.
    void SaveToFile(const std::string& fileName) override;

private:
    std::string FStoredPath;
    std::unique_ptr<FileStream> FStream;
    bool FIsTempFile = false;
    bool FBlocked = false;
};
