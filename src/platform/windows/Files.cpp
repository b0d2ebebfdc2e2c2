// The Windows home of the file-system questions.
#include "platform/Files.h"

#include <windows.h>

#include "platform/Exception.h"

// The colon is included so that a drive-relative path such as "C:name" still splits before "name".
std::string_view PathDelimiters() {
    return "\\/:";
}

char PathSeparator() {
    return '\\';
}

std::string UserConfigFolder() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableA("APPDATA", folder, sizeof folder);
    // An unset APPDATA gives 0, and a value too long for the buffer gives the size it needs, which
    // is above MAX_PATH: both come back as an empty string.
    return length == 0 || length > MAX_PATH ? std::string() : std::string(folder, length);
}

// True for a directory or a device as well; RegularFileSize tells those apart.
bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<int64_t> RegularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return std::nullopt;
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. A
    // high half of 1 and a low half of 5 give 4294967301.
    return static_cast<int64_t>(static_cast<uint64_t>(data.nFileSizeHigh) << 32 |
                                data.nFileSizeLow);
}

std::string CreateTempFile(const std::string& prefix, const char* failureText) {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    char name[MAX_PATH + 1] = {};
    // With 0 as its number GetTempFileNameA picks an unused name and creates the empty file, so
    // the name is already taken on return and the caller has a file to remove.
    if (length == 0 || length > MAX_PATH ||
        GetTempFileNameA(folder, prefix.c_str(), 0, name) == 0) {
        throw EFCreateError(Format(
            failureText, {std::string(folder), SysErrorMessage(static_cast<int>(GetLastError()))}));
    }
    return name;
}

// Devices (NUL, CON, COM1) are what Windows has of this kind; the system decides at the open
// whether they may be read.
std::optional<int> SpecialFileReadError(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
        return std::nullopt;
    }
    // Zero means a device with no error known beforehand, unlike nullopt, which means no device.
    return 0;
}

bool CopyToNewFile(const std::string& source, const std::string& target) {
    const DWORD attributes = GetFileAttributesA(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return false;
    }
    // TRUE makes the copy fail if the target exists, so an existing file is kept.
    return CopyFileA(source.c_str(), target.c_str(), TRUE) != 0;
}

bool ReadableByOthers(const std::string& path, int& error) {
    error = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES
                ? static_cast<int>(GetLastError())
                : 0;
    return false;
}

bool DeleteFileNamed(const std::string& path) {
    return DeleteFileA(path.c_str()) != 0;
}
