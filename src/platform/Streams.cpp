#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exception.h"

namespace {

constexpr const char* RSCannotOpenFile = "Cannot open file \"%s\". %s";
constexpr const char* RSCannotCreateFile = "Cannot create file \"%s\". %s";
constexpr const char* RSReadError = "Stream read error";
constexpr const char* RSWriteError = "Stream write error";
constexpr const char* RSFileReadError = "Cannot read file \"%s\". %s";
constexpr const char* RSFileWriteError = "Cannot write file \"%s\". %s";
constexpr const char* RSFileSeekError = "Cannot seek in file \"%s\". %s";
constexpr int64_t CopyChunkSize = 64 * 1024;
constexpr int MaxTemporaryNameAttempts = 100;

int64_t SeekWithin(int64_t position, int64_t size, int64_t offset, SeekOrigin origin) {
    int64_t base = origin == SeekOrigin::Begin     ? 0
                   : origin == SeekOrigin::Current ? position
                                                   : size;
    return std::max<int64_t>(0, base + offset);
}

// Raises the exception class E for a failed operation on the file, with the system's reason
// and error number.
template <class E>
[[noreturn]] void RaiseFileFailure(const char* text, const std::string& fileName, int error) {
    throw E(Format(text, {ExpandFileName(fileName), SysErrorMessage(error)}), error);
}

[[noreturn]] void RaiseFileError(FileMode mode, const std::string& fileName, int error) {
    if (mode == FileMode::fmCreate) {
        RaiseFileFailure<EFCreateError>(RSCannotCreateFile, fileName, error);
    }
    RaiseFileFailure<EFOpenError>(RSCannotOpenFile, fileName, error);
}

// Opens the file for FileStream; a directory is refused.
int OpenFile(const std::string& fileName, FileMode mode) {
    int flags = O_CLOEXEC | (mode == FileMode::fmCreate ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY);
    int handle;
    do {
        handle = fileName.empty() ? (errno = ENOENT, -1) : ::open(fileName.c_str(), flags, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        RaiseFileError(mode, fileName, errno);
    }
    struct stat info {};
    if (::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(handle);
        RaiseFileError(mode, fileName, EISDIR);
    }
    return handle;
}

// The file a write to the name reaches: a symbolic link is followed to the file it names (a
// link that names nothing stays as it is).
std::string LinkedFile(const std::string& fileName) {
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return fileName;
    }
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(fileName.c_str(), nullptr),
                                                    std::free);
    return resolved ? std::string(resolved.get()) : fileName;
}

} // namespace

int64_t Stream::Size() {
    int64_t position = Position();
    int64_t size = Seek(0, SeekOrigin::End);
    Seek(position, SeekOrigin::Begin);
    return size;
}

void Stream::ReadBuffer(void* buffer, int64_t count) {
    auto* target = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        int64_t n = Read(target, count);
        if (n <= 0) {
            throw EReadError(RSReadError);
        }
        target += n;
        count -= n;
    }
}

void Stream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) {
        throw EWriteError(RSWriteError);
    }
}

int64_t Stream::CopyFrom(Stream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        return CopyToEnd(source);
    }
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(count, CopyChunkSize)));
    int64_t left = count;
    while (left > 0) {
        int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

int64_t Stream::CopyToEnd(Stream& source) {
    std::vector<uint8_t> chunk(static_cast<std::size_t>(CopyChunkSize));
    int64_t total = 0;
    for (int64_t n; (n = source.Read(chunk.data(), CopyChunkSize)) > 0; total += n) {
        WriteBuffer(chunk.data(), n);
    }
    return total;
}

void WriteText(Stream& stream, std::string_view text) {
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

HandleStream::HandleStream(int handle, std::string name)
    : FFileName(std::move(name)), FHandle(handle) {}

int64_t HandleStream::Read(void* buffer, int64_t count) {
    ssize_t n;
    do {
        n = ::read(FHandle, buffer, static_cast<std::size_t>(std::max<int64_t>(count, 0)));
    } while (n < 0 && errno == EINTR);
    // A failed read must not pass for the end of the file: the caller would take a truncated
    // file for a whole one.
    if (n < 0) {
        RaiseFileFailure<EReadError>(RSFileReadError, FFileName, errno);
    }
    FPosition += n;
    return n;
}

int64_t HandleStream::Write(const void* buffer, int64_t count) {
    const auto* source = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::write(FHandle, source + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            RaiseFileFailure<EWriteError>(RSFileWriteError, FFileName, errno);
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    FPosition += done;
    return done;
}

int64_t HandleStream::Seek(int64_t offset, SeekOrigin origin) {
    // Asking for the position, or for the one the stream is at, needs no seek.
    if ((origin == SeekOrigin::Current && offset == 0) ||
        (origin == SeekOrigin::Begin && offset == FPosition)) {
        return FPosition;
    }
    RaiseFileFailure<EStreamError>(RSFileSeekError, FFileName, ESPIPE);
}

void HandleStream::SetSize(int64_t) {
    RaiseFileFailure<EStreamError>(RSFileSeekError, FFileName, ESPIPE);
}

FileStream::FileStream(const std::string& fileName, FileMode mode)
    : FileStream(OpenFile(fileName, mode), fileName) {}

FileStream::FileStream(int handle, std::string fileName)
    : HandleStream(handle, std::move(fileName)) {
    // Pipes, FIFOs, sockets and terminals cannot seek: they are read once, front to end.
    FSeekable = ::lseek(FHandle, 0, SEEK_CUR) >= 0;
}

FileStream::~FileStream() {
    ::close(FHandle);
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
    if (!FSeekable) {
        return HandleStream::Seek(offset, origin);
    }
    int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                 : origin == SeekOrigin::Current ? SEEK_CUR
                                                 : SEEK_END;
    off_t position = ::lseek(FHandle, offset, whence);
    if (position < 0) {
        RaiseFileFailure<EStreamError>(RSFileSeekError, FFileName, errno);
    }
    FPosition = position;
    return position;
}

void FileStream::SetSize(int64_t size) {
    if (::ftruncate(FHandle, size) != 0) {
        RaiseFileFailure<EWriteError>(RSFileWriteError, FFileName, errno);
    }
}

ReplacingFileStream::Opened ReplacingFileStream::Open(const std::string& target) {
    const std::string file = LinkedFile(target);
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        return {OpenFile(file, FileMode::fmCreate), file, ""};
    }
    const std::size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const std::string name = file.substr(folder.size());
    const mode_t mode = exists ? info.st_mode & 0777 : 0666;
    // O_EXCL: never through a link or into a file someone else made; a name taken is skipped.
    for (int attempt = 0;; ++attempt) {
        std::string temporary = folder + "." + name + "." + std::to_string(::getpid()) + "-" +
                                std::to_string(attempt) + ".tmp";
        const int handle = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (handle >= 0) {
            // A replaced file keeps its permission bits exactly, whatever the umask takes away
            // (never set-user-ID and the like: the new file may have another owner).
            if (exists) {
                ::fchmod(handle, mode);
            }
            return {handle, file, std::move(temporary)};
        }
        if ((errno != EEXIST && errno != EINTR) || attempt >= MaxTemporaryNameAttempts) {
            RaiseFileError(FileMode::fmCreate, target, errno);
        }
    }
}

ReplacingFileStream::ReplacingFileStream(const std::string& target)
    : ReplacingFileStream(Open(target), target) {}

ReplacingFileStream::ReplacingFileStream(Opened opened, const std::string& target)
    : FileStream(opened.Handle, target), FTarget(std::move(opened.Target)),
      FTemporary(std::move(opened.Temporary)) {}

ReplacingFileStream::~ReplacingFileStream() {
    if (!FTemporary.empty() && !FCommitted) {
        ::unlink(FTemporary.c_str());
    }
}

void ReplacingFileStream::Commit() {
    if (!FTemporary.empty()) {
        if (::fsync(FHandle) != 0) {
            RaiseFileFailure<EWriteError>(RSFileWriteError, FFileName, errno);
        }
        if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
            RaiseFileFailure<EFCreateError>(RSCannotCreateFile, FFileName, errno);
        }
    }
    FCommitted = true;
}

template <class Bytes> int64_t InMemoryStream<Bytes>::Read(void* buffer, int64_t count) {
    int64_t n = std::min(count, static_cast<int64_t>(FData.size()) - FPosition);
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

template <class Bytes> int64_t InMemoryStream<Bytes>::Write(const void* buffer, int64_t count) {
    if (count <= 0) {
        return 0;
    }
    auto end = static_cast<std::size_t>(FPosition + count);
    if (end > FData.size()) {
        FData.resize(end);
    }
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

template <class Bytes> int64_t InMemoryStream<Bytes>::Seek(int64_t offset, SeekOrigin origin) {
    FPosition = SeekWithin(FPosition, static_cast<int64_t>(FData.size()), offset, origin);
    return FPosition;
}

template <class Bytes> void InMemoryStream<Bytes>::SetSize(int64_t size) {
    FData.resize(static_cast<std::size_t>(std::max<int64_t>(size, 0)));
    FPosition = std::min<int64_t>(FPosition, static_cast<int64_t>(FData.size()));
}

template class InMemoryStream<std::vector<uint8_t>>;
template class InMemoryStream<std::string>;

void MemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void MemoryStream::LoadFromStream(Stream& source) {
    source.SetPosition(0);
    Clear();
    CopyToEnd(source);
    FPosition = 0;
}

void MemoryStream::LoadFromFile(const std::string& fileName) {
    FileStream file(fileName, FileMode::fmOpenRead);
    LoadFromStream(file);
}

void MemoryStream::SaveToStream(Stream& target) const {
    target.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

std::string ExpandFileName(const std::string& fileName) {
    if (fileName.empty()) {
        return fileName;
    }
    std::string path = fileName;
    if (path.front() != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
            path = std::string(cwd.data()) + "/" + path;
        }
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& part : parts) {
        result += "/" + part;
    }
    bool trailingSlash = path.back() == '/' && !result.empty();
    return result.empty() ? "/" : trailingSlash ? result + "/" : result;
}
