/*
 * Keeps attachment content in a file and opens it on demand. Received content goes through
 * OpenTempStream, which points the stored path at a fresh temporary file, and then
 * CloseTempStream, which checks that the file still exists; later reads use the same path. Reading
 * and writing share one stream member, so opening either one replaces the stream handed out
 * before.
 */
#include "message/IdAttachmentFile.h"

#include "message/IdMessage.h"
#include "net/IdResourceStrings.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Streams.h"

TIdAttachmentFile::TIdAttachmentFile(CollectionBase* collection, const std::string& path)
    : TIdAttachment(collection), FStoredPath(path) {
    // The system's own folder separators end the folders ("/" on POSIX, where a backslash or
    // a colon is an ordinary character of a file name).
    SetFileName(ExtractFileName(path));
}

TIdAttachmentFile::~TIdAttachmentFile() {
    // The file is closed first, since Windows can refuse to delete a file that is still open.
    FStream.reset();
    if (FIsTempFile) {
        DeleteFileNamed(FStoredPath);
    }
}

Stream& TIdAttachmentFile::OpenReadStream() {
    FStream = std::make_unique<FileStream>(FStoredPath, FileMode::fmOpenRead);
    return *FStream;
}

std::optional<int64_t> TIdAttachmentFile::ContentSize() const {
    const std::optional<int64_t> size = RegularFileSize(FStoredPath);
    return size && *size > 0 ? size : std::nullopt;
}

void TIdAttachmentFile::CloseReadStream() {
    FStream.reset();
}

Stream& TIdAttachmentFile::OpenTempStream() {
    FStoredPath = CreateTempFile("veltro-attachment-", RSCannotCreateTempFile);
    // Set before the stream is opened, so the destructor removes the new file even when that
    // opening throws.
    FIsTempFile = true;
    FStream = std::make_unique<FileStream>(FStoredPath, FileMode::fmCreate);
    return *FStream;
}

void TIdAttachmentFile::CloseTempStream() {
    FStream.reset();
    FBlocked = !FileExists(FStoredPath);
    // A part outside a TIdMessageParts collection has no message to ask, so the loss is then only
    // recorded in FBlocked.
    auto* parts = dynamic_cast<TIdMessageParts*>(Collection());
    TIdMessage* message = parts != nullptr ? parts->Owner() : nullptr;
    RaiseIf<EIdMessageCannotLoad>(FBlocked && message != nullptr &&
                                      message->ExceptionOnBlockedAttachments(),
                                  Format(RSMessageCannotLoad, {FStoredPath}));
}

void TIdAttachmentFile::SaveToFile(const std::string& fileName) {
    RaiseIf<EIdException>(!CopyToNewFile(FStoredPath, fileName), RSErrorSavingAttachment);
}
