// The Windows home of domain names as A-labels: IdnToAscii (normaliz.dll).
#include "platform/Idna.h"

#include <windows.h>

#include <string>

namespace {

constexpr const char* RSDomainRefused = "the name is not a valid internationalized domain name";

std::wstring WideFromUtf8(const std::string& text) {
    // The first call only counts the wide characters. MB_ERR_INVALID_CHARS turns malformed UTF-8
    // into a failure instead of replacement characters, which would name another domain.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        throw EIdnaError(RSDomainRefused);
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

} // namespace

std::string DomainToAscii(const std::string& domain) {
    // A conversion of zero characters counts as a failure, so without this an empty name would
    // throw.
    if (domain.empty()) {
        return domain;
    }
    const std::wstring wide = WideFromUtf8(domain);
    // This call both checks the name and measures the result: the 9 characters of "bücher.de" need
    // 16, for "xn--bcher-kva.de". The lengths are explicit, so no terminating null is counted.
    const int length = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (length <= 0) {
        throw EIdnaError(RSDomainRefused);
    }
    std::wstring ascii(static_cast<std::size_t>(length), L'\0');
    IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), ascii.data(), length);
    // A-labels are ASCII: each wide character is one byte.
    return std::string(ascii.begin(), ascii.end());
}
