/*
 * Hands out the installed replacement, or a lazily built real instance when there is none;
 * replacements nest, so scopes must end in reverse order and each replacement must outlive its
 * scope.
 */
#include "platform/SystemInfo.h"

#include <cstdlib>

namespace {

const SystemInfo* GCurrent = nullptr;

const SystemInfo& RealSystem() {
    static const SystemInfo real;
    return real;
}

} // namespace

std::string SystemInfo::EnvironmentValue(const char* name) const {
    const char* value = std::getenv(name);
    return value ? value : "";
}

const SystemInfo& CurrentSystemInfo() {
    return GCurrent ? *GCurrent : RealSystem();
}

ScopedSystemInfo::ScopedSystemInfo(const SystemInfo& replacement) : FPrevious(GCurrent) {
    GCurrent = &replacement;
}

ScopedSystemInfo::~ScopedSystemInfo() {
    GCurrent = FPrevious;
}
