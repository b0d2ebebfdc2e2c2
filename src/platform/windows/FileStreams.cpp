// The Windows home of the streams over operating-system files and handles. The handles are
// C runtime descriptors (0, 1 and 2 are the standard ones); the reads and writes go to the
// Windows handle behind them, so that a failure carries the system's error code and text.
#include "platform/Streams.h"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>

#include "platform/Exception.h"

namespace {

constexpr const char* RSCannotOpenFile = "Cannot open file \"%s\". %s";
constexpr const char* RSCannotCreateFile = "Cannot create file \"%s\". %s";
constexpr const char* RSFileReadError = "Cannot read file \"%s\". %s";
constexpr const char* RSFileWriteError = "Cannot write file \"%s\". %s";
constexpr const char* RSFileSeekError = "Cannot seek in file \"%s\". %s";
constexpr int MaxTemporaryNameAttempts = 100;

// Raises the exception class E for a failed operation on the file, with the system's reason
// and error code.
template <class E>
[[noreturn]] void RaiseFileFailure(const char* text, const std::string& fileName, DWORD error) {
    const auto code = static_cast<int>(error);
    throw E(Format(text, {ExpandFileName(fileName), SysErrorMessage(code)}), code);
}

[[noreturn]] void RaiseFileError(FileMode mode, const std::string& fileName, DWORD error) {
    if (mode == FileMode::fmCreate) {
        RaiseFileFailure<EFCreateError>(RSCannotCreateFile, fileName, error);
    }
    RaiseFileFailure<EFOpenError>(RSCannotOpenFile, fileName, error);
}

HANDLE WindowsHandle(int handle) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(handle));
}

// A descriptor over a Windows handle; the descriptor owns it from here on.
int Descriptor(HANDLE file, FileMode mode) {
    const int handle =
        _open_osfhandle(reinterpret_cast<intptr_t>(file),
                        (mode == FileMode::fmCreate ? _O_RDWR : _O_RDONLY) | _O_BINARY);
    if (handle < 0) {
        CloseHandle(file);
    }
    return handle;
}

// Opens the file for FileStream: read with others allowed to read but not to write, or
// created (or truncated) for reading and writing. A directory cannot be opened.
int OpenFile(const std::string& fileName, FileMode mode) {
    const DWORD disposition = mode == FileMode::fmCreate ? CREATE_ALWAYS : OPEN_EXISTING;
    const DWORD access = mode == FileMode::fmCreate ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE file = CreateFileA(fileName.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        RaiseFileError(mode, fileName, GetLastError());
    }
    const int handle = Descriptor(file, mode);
    if (handle < 0) {
        RaiseFileError(mode, fileName, ERROR_TOO_MANY_OPEN_FILES);
    }
    return handle;
}

} // namespace

std::string StandardHandleName(int handle) {
    return handle == StandardInputHandle ? "CONIN$" : "CONOUT$";
}

bool IsTerminal(int handle) {
    DWORD mode = 0;
    return GetConsoleMode(WindowsHandle(handle), &mode) != 0;
}

HandleStream::HandleStream(int handle, std::string name)
    : FFileName(std::move(name)), FHandle(handle) {}

int64_t HandleStream::Read(void* buffer, int64_t count) {
    DWORD read = 0;
    const auto wanted = static_cast<DWORD>(std::min<int64_t>(std::max<int64_t>(count, 0), 1 << 30));
    if (!ReadFile(WindowsHandle(FHandle), buffer, wanted, &read, nullptr)) {
        // The writer of a pipe has closed it: the end of the input, not a failure.
        const DWORD error = GetLastError();
        if (error != ERROR_BROKEN_PIPE) {
            RaiseFileFailure<EReadError>(RSFileReadError, FFileName, error);
        }
    }
    FPosition += read;
    return read;
}

int64_t HandleStream::Write(const void* buffer, int64_t count) {
    const auto* source = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
        if (!WriteFile(WindowsHandle(FHandle), source + done, chunk, &written, nullptr)) {
            RaiseFileFailure<EWriteError>(RSFileWriteError, FFileName, GetLastError());
        }
        if (written == 0) {
            break;
        }
        done += written;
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
    RaiseFileFailure<EStreamError>(RSFileSeekError, FFileName, ERROR_SEEK_ON_DEVICE);
}

void HandleStream::SetSize(int64_t) {
    RaiseFileFailure<EStreamError>(RSFileSeekError, FFileName, ERROR_SEEK_ON_DEVICE);
}

FileStream::FileStream(const std::string& fileName, FileMode mode)
    : FileStream(OpenFile(fileName, mode), fileName) {}

FileStream::FileStream(int handle, std::string fileName)
    : HandleStream(handle, std::move(fileName)) {
    // Pipes and consoles cannot seek: they are read once, front to end.
    FSeekable = GetFileType(WindowsHandle(FHandle)) == FILE_TYPE_DISK;
}

FileStream::~FileStream() {
    _close(FHandle);
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
    if (!FSeekable) {
        return HandleStream::Seek(offset, origin);
    }
    const DWORD method = origin == SeekOrigin::Begin     ? FILE_BEGIN
                         : origin == SeekOrigin::Current ? FILE_CURRENT
                                                         : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(WindowsHandle(FHandle), distance, &position, method)) {
        RaiseFileFailure<EStreamError>(RSFileSeekError, FFileName, GetLastError());
    }
    FPosition = position.QuadPart;
    return FPosition;
}

void FileStream::SetSize(int64_t size) {
    const int64_t position = Position();
    Seek(size, SeekOrigin::Begin);
    if (!SetEndOfFile(WindowsHandle(FHandle))) {
        RaiseFileFailure<EWriteError>(RSFileWriteError, FFileName, GetLastError());
    }
    Seek(std::min(position, size), SeekOrigin::Begin);
}

ReplacingFileStream::Opened ReplacingFileStream::Open(const std::string& target) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return {OpenFile(target, FileMode::fmCreate), target, ""};
    }
    const std::size_t slash = target.find_last_of("/\\:");
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = target.substr(folder.size());
    // CREATE_NEW: never into a file someone else made; a name taken is skipped.
    for (int attempt = 0;; ++attempt) {
        std::string temporary = folder + "." + name + "." + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(attempt) + ".tmp";
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const int handle = Descriptor(file, FileMode::fmCreate);
            if (handle < 0) {
                DeleteFileA(temporary.c_str());
                RaiseFileError(FileMode::fmCreate, target, ERROR_TOO_MANY_OPEN_FILES);
            }
            return {handle, target, std::move(temporary)};
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt >= MaxTemporaryNameAttempts) {
            RaiseFileError(FileMode::fmCreate, target, error);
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
        _close(FHandle);
        FHandle = _open("NUL", _O_RDONLY);
        DeleteFileA(FTemporary.c_str());
    }
}

void ReplacingFileStream::Commit() {
    if (!FTemporary.empty()) {
        if (!FlushFileBuffers(WindowsHandle(FHandle))) {
            RaiseFileFailure<EWriteError>(RSFileWriteError, FFileName, GetLastError());
        }
        // The open file cannot be renamed over another on every file system: closed first,
        // and a descriptor of the null device takes its place until the stream goes.
        _close(FHandle);
        FHandle = _open("NUL", _O_RDONLY);
        if (!MoveFileExA(FTemporary.c_str(), FTarget.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            RaiseFileFailure<EFCreateError>(RSCannotCreateFile, FFileName, GetLastError());
        }
    }
    FCommitted = true;
}

std::string ExpandFileName(const std::string& fileName) {
    if (fileName.empty()) {
        return fileName;
    }
    std::vector<char> path(MAX_PATH);
    DWORD length =
        GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(path.size()), path.data(),
                                  nullptr);
    }
    return length == 0 ? fileName : std::string(path.data(), length);
}
