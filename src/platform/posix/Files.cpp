// The POSIX home of the file-system questions.
#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exception.h"
#include "platform/Streams.h"

namespace {

/// The system's temporary folder: the first of TMPDIR, TMP, TEMP and TEMPDIR that is set, else
/// /tmp.
std::string TempFolder() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        // secure_getenv finds nothing in a set-user-ID program, so there the caller's environment
        // has no say and the folder is /tmp.
        if (const char* value = ::secure_getenv(name)) {
            return value;
        }
    }
    return "/tmp";
}

} // namespace

std::string_view PathDelimiters() {
    return "/";
}

char PathSeparator() {
    return '/';
}

std::string UserConfigFolder() {
    const char* configHome = ::secure_getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset and falls through to HOME, where /home/x gives
    // /home/x/.config.
    if (configHome != nullptr && *configHome != '\0') {
        return configHome;
    }
    const char* home = ::secure_getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::string(home) + "/.config";
    }
    return {};
}

// Folders and devices count too; stat follows links, so a link that names nothing does not exist
// here.
bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<int64_t> RegularFileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(info.st_size);
}

std::string CreateTempFile(const std::string& prefix, const char* failureText) {
    const std::string folder = TempFolder();
    std::string name = folder + "/" + prefix + "XXXXXX";
    // mkstemp overwrites the six X in place, so name holds the real path afterwards. The empty
    // file stays on disk when the handle is closed, which keeps the name taken.
    int handle = ::mkstemp(name.data());
    if (handle < 0) {
        throw EFCreateError(Format(failureText, {folder, SysErrorMessage(errno)}));
    }
    ::close(handle);
    return name;
}

// Empty for a missing path, a regular file or a folder; otherwise 0 when readable or the errno.
// The file is not opened, since opening a FIFO could block until a writer comes.
std::optional<int> SpecialFileReadError(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return ::access(path.c_str(), R_OK) == 0 ? 0 : errno;
}

bool CopyToNewFile(const std::string& source, const std::string& target) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    const mode_t permissions = info.st_mode & 07777;
    // O_EXCL makes an existing target, even a dangling link, a failure instead of overwriting it.
    const int handle = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (handle < 0) {
        return false;
    }
    // The umask may have narrowed the mode given to open, so the permissions are set again on the
    // handle.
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

// True when group or others may read: mode 0640 gives true, 0600 false. False is an answer only
// while error is 0.
bool ReadableByOthers(const std::string& path, int& error) {
    struct stat status {};
    error = ::stat(path.c_str(), &status) == 0 ? 0 : errno;
    return error == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool DeleteFileNamed(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}
