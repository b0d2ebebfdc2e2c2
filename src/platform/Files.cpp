/*
 * Finds a path's last delimiter and returns what follows, so "a/b/" gives an empty name.
 */
#include "platform/Files.h"

std::string ExtractFileName(const std::string& path) {
    const std::size_t end = path.find_last_of(PathDelimiters());
    return end == std::string::npos ? path : path.substr(end + 1);
}
