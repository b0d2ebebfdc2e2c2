// A temporary directory that is removed with everything in it when the object goes.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    /// Writes content to a file in the directory and returns its full path.
    std::string WriteFile(const std::string& name, const std::string& content) const;
    /// The full path of a name inside the directory (the file need not exist).
    std::string PathOf(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};
