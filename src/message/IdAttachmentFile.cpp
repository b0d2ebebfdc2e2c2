#include "message/IdAttachmentFile.h"

#include <cerrno>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "message/IdMessage.h"
#include "net/IdResourceStrings.h"
#include "platform/Streams.h"

namespace {

/// The name of a new, empty file in the system's temporary folder.
std::string CreateTempFileName() {
    const std::string folder = std::filesystem::temp_directory_path().string();
    std::string name = folder + "/veltro-attachment-XXXXXX";
    int handle = mkstemp(name.data());
    if (handle < 0) {
        throw EFCreateError(Format(RSCannotCreateTempFile, {folder, SysErrorMessage(errno)}));
    }
    close(handle);
    return name;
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
        std::error_code ignored;
        std::filesystem::remove(FStoredPath, ignored);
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
    std::error_code ignored;
    FBlocked = !std::filesystem::exists(FStoredPath, ignored);
    auto* parts = dynamic_cast<TIdMessageParts*>(Collection());
    TIdMessage* message = parts != nullptr ? parts->Owner() : nullptr;
    RaiseIf<EIdMessageCannotLoad>(FBlocked && message != nullptr &&
                                      message->ExceptionOnBlockedAttachments(),
                                  Format(RSMessageCannotLoad, {FStoredPath}));
}

void TIdAttachmentFile::SaveToFile(const std::string& fileName) {
    std::error_code error;
    std::filesystem::copy_file(FStoredPath, fileName, std::filesystem::copy_options::none, error);
    RaiseIf<EIdException>(static_cast<bool>(error), RSErrorSavingAttachment);
}
