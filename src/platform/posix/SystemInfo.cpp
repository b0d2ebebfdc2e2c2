// The POSIX home of the system information: the clock, the time zone, the host name and the
// locale of the environment.
#include "platform/SystemInfo.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

#include "platform/Exception.h"

DateTimeParts SystemInfo::LocalTimeNow() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) {
        throw Exception(SysErrorMessage(errno));
    }
    DateTimeParts parts;
    parts.Year = local.tm_year + 1900;
    parts.Month = local.tm_mon + 1;
    parts.Day = local.tm_mday;
    parts.Hour = local.tm_hour;
    parts.Minute = local.tm_min;
    // A leap second reads as the last second of its minute.
    parts.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
    parts.Millisecond = static_cast<int32_t>(now.tv_nsec / 1000000);
    return parts;
}

std::optional<int32_t> SystemInfo::UtcOffsetMinutes() const {
    // Read TZ again so that a changed zone is seen, as nothing is cached between calls.
    tzset();
    time_t now = time(nullptr);
    std::tm local{};
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        return std::nullopt;
    }
    return static_cast<int32_t>(local.tm_gmtoff / 60);
}

std::string SystemInfo::HostName() const {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

std::string SystemInfo::CharacterLocale() const {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string value = EnvironmentValue(name);
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}
