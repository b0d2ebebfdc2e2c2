#include "message/IdAttachmentFile.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "message/IdMessage.h"
#include "net/IdResourceStrings.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace {

/// The system's temporary folder: the first of TMPDIR, TMP, TEMP and TEMPDIR that is set, else
/// /tmp.
std::string TempFolder() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (const char* value = ::secure_getenv(name)) {
            return value;
        }
    }
    return "/tmp";
}

/// The name of a new, empty file in the system's temporary folder.
std::string CreateTempFileName() {
    const std::string folder = TempFolder();
    std::string name = folder + "/veltro-attachment-XXXXXX";
    int handle = mkstemp(name.data());
    if (handle < 0) {
        throw EFCreateError(Format(RSCannotCreateTempFile, {folder, SysErrorMessage(errno)}));
    }
    close(handle);
    return name;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

/// Copies a regular file to a new file with the same permissions; false when the target
/// exists (it is left alone) or the copy fails.
bool CopyToNewFile(const std::string& source, const std::string& target) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    const mode_t permissions = info.st_mode & 07777;
    const int handle = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (handle < 0) {
        return false;
    }
    bool copied = ::fchmod(handle, permissions) == 0;
    try {
        FileStream from(source, FileMode::fmOpenRead);
        HandleStream to(handle, target);
        to.CopyToEnd(from);
    } catch (const EStreamError&) {
        copied = false;
    }
    ::close(handle);
    return copied;
}

} // namespace

TIdAttachmentFile::TIdAttachmentFile(CollectionBase* collection, const std::string& path)
    : TIdAttachment(collection), FStoredPath(path) {
    // On this platform only "/" separates the folders of a path; a backslash or a colon is
    // an ordinary character of a file name.
    SetFileName(path.substr(path.rfind('/') + 1));
}

TIdAttachmentFile::~TIdAttachmentFile() {
    FStream.reset();
    if (FIsTempFile) {
        ::unlink(FStoredPath.c_str());
    }
}

Stream& TIdAttachmentFile::OpenReadStream() {
    FStream = std::make_unique<FileStream>(FStoredPath, FileMode::fmOpenRead);
    return *FStream;
}

std::optional<int64_t> TIdAttachmentFile::ContentSize() const {
    struct stat info {};
    if (::stat(FStoredPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(info.st_size);
}

void TIdAttachmentFile::CloseReadStream() {
    FStream.reset();
}

Stream& TIdAttachmentFile::OpenTempStream() {
    FStoredPath = CreateTempFileName();
    FIsTempFile = true;
    FStream = std::make_unique<FileStream>(FStoredPath, FileMode::fmCreate);
    return *FStream;
}

void TIdAttachmentFile::CloseTempStream() {
    FStream.reset();
    FBlocked = !FileExists(FStoredPath);
    auto* parts = dynamic_cast<TIdMessageParts*>(Collection());
    TIdMessage* message = parts != nullptr ? parts->Owner() : nullptr;
    RaiseIf<EIdMessageCannotLoad>(FBlocked && message != nullptr &&
                                      message->ExceptionOnBlockedAttachments(),
                                  Format(RSMessageCannotLoad, {FStoredPath}));
}

void TIdAttachmentFile::SaveToFile(const std::string& fileName) {
    RaiseIf<EIdException>(!CopyToNewFile(FStoredPath, fileName), RSErrorSavingAttachment);
}
