/*
 * Gives a test its own directory through POSIX mkdtemp, keeps its path for building file names,
 * and removes the tree in the destructor.
 */
#include "support/TempDirectory.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltro-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable string; afterwards pattern
    // holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    FPath = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

std::string TempDirectory::WriteFile(const std::string& name, const std::string& content) const {
    std::string path = FilePath(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
