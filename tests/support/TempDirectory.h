// A temporary directory for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

class TempDirectory {
public:
    /// Creates a fresh directory under the system's temporary folder.
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& Path() const { return FPath; }
    /// The path of a file in the directory (not created).
    std::string FilePath(const std::string& name) const { return FPath + "/" + name; }
    /// Creates the file with the given content and returns its path.
    std::string WriteFile(const std::string& name, const std::string& content) const;

private:
    std::string FPath;
};

/// The whole content of a file, or "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);
