// The POSIX home of the streams over operating-system files and handles.
#include "platform/Streams.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Exception.h"

namespace {

constexpr const char* RSCannotOpenFile = "Cannot open file \"%s\". %s";
constexpr const char* RSCannotCreateFile = "Cannot create file \"%s\". %s";
constexpr const char* RSFileReadError = "Cannot read file \"%s\". %s";
constexpr const char* RSFileWriteError = "Cannot write file \"%s\". %s";
constexpr const char* RSFileSeekError = "Cannot seek in file \"%s\". %s";
constexpr int MaxTemporaryNameAttempts = 100;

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

std::string StandardHandleName(int handle) {
    return handle == StandardInputHandle    ? "/dev/stdin"
           : handle == StandardOutputHandle ? "/dev/stdout"
                                            : "/dev/stderr";
}

bool IsTerminal(int handle) {
    return ::isatty(handle) != 0;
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
