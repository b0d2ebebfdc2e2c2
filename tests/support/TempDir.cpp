/*
 * Makes a directory under the system's temporary folder for the object's lifetime. The path stored
 * by the constructor is the base for every file name built later and is what the destructor
 * removes. Files are written and read in binary mode, so Windows leaves CR and LF bytes unchanged.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace veltro::test {

// A new directory of a random name (Windows has no mkdtemp): a name already taken is skipped.
TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("veltro-" + std::to_string(random()));
        std::error_code error;
        // False for a taken name and for an error alike; both lead to the next random name.
        if (std::filesystem::create_directory(path, error)) {
            FPath = path.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

std::string TempDir::WriteFile(const std::string& name, const std::string& content) const {
    std::string fileName = File(name);
    std::ofstream out(fileName, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + fileName);
    }
    return fileName;
}

std::string TempDir::ReadFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace veltro::test
