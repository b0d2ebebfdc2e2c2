// A temporary directory for tests, removed with everything in it when the object goes.
#pragma once

#include <string>

namespace veltro::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    /// The full name of a file in the directory.
    std::string File(const std::string& name) const { return FPath + "/" + name; }
    /// Writes the bytes to a file in the directory and returns its full name.
    std::string WriteFile(const std::string& name, const std::string& content) const;
    /// The whole content of a file.
    static std::string ReadFile(const std::string& fileName);

private:
    std::string FPath;
};

} // namespace veltro::test
