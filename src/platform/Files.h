// What the library asks the file system besides reading and writing streams: whether a file
// is there and how large it is, the temporary folder, new files that no one else made, and
// the characters that separate the folders of a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The characters that end a folder name in a path: "/" on POSIX; "\\", "/" and ":" on
/// Windows.
std::string_view PathDelimiters();

/// The character that joins folder names in the paths the program makes: "/" on POSIX, "\\"
/// on Windows.
char PathSeparator();

/// The folder of the user's settings: $XDG_CONFIG_HOME when it is set and not empty, else
/// ".config" in $HOME, on POSIX; %APPDATA% on Windows. Empty when the environment names none.
std::string UserConfigFolder();

/// The file name of a path without its folders.
std::string ExtractFileName(const std::string& path);

/// Whether anything of that name exists.
bool FileExists(const std::string& path);

/// The size of a regular file; empty for anything else (a folder, a device, a pipe) and for
/// a name that is not there.
std::optional<int64_t> RegularFileSize(const std::string& path);

/// The name of a new, empty file in the system's temporary folder, starting with the prefix.
/// A failure raises EFCreateError with failureText filled with the folder and the system's
/// reason.
std::string CreateTempFile(const std::string& prefix, const char* failureText);

/// Copies a regular file to a new file with the same permissions; false when the target
/// exists (it is left alone) or the copy fails.
bool CopyToNewFile(const std::string& source, const std::string& target);

/// Removes the file; false when it could not be removed.
bool DeleteFileNamed(const std::string& path);

/// For a name that is there and is neither a regular file nor a folder (a pipe, a device):
/// 0 when the program may read it, else the system's error code; empty for anything else.
/// Such a file is not opened to find out: opening could take data from its writer.
std::optional<int> SpecialFileReadError(const std::string& path);

/// Whether users other than the file's owner may read it: its group or other read permission
/// on POSIX. On Windows, where an access list decides, false. When the file cannot be asked
/// about, false with the system's error code in error (else error is 0).
bool ReadableByOthers(const std::string& path, int& error);
