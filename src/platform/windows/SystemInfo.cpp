// The Windows home of the system information: the local clock, the time zone from
// GetTimeZoneInformation, the computer name and the language of the thread's locale.
#include "platform/SystemInfo.h"

#include <windows.h>

namespace {

// One item of the thread locale's information ("ru", "RU"); empty when it cannot be read.
std::string ThreadLocaleInfo(LCTYPE item) {
    char buffer[16] = {};
    const int length = GetLocaleInfoA(GetThreadLocale(), item, buffer, sizeof buffer);
    return length > 1 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : std::string();
}

} // namespace

DateTimeParts SystemInfo::LocalTimeNow() const {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    DateTimeParts parts;
    parts.Year = local.wYear;
    parts.Month = local.wMonth;
    parts.Day = local.wDay;
    parts.Hour = local.wHour;
    parts.Minute = local.wMinute;
    parts.Second = local.wSecond;
    parts.Millisecond = local.wMilliseconds;
    return parts;
}

std::optional<int32_t> SystemInfo::UtcOffsetMinutes() const {
    TIME_ZONE_INFORMATION zone{};
    const DWORD kind = GetTimeZoneInformation(&zone);
    if (kind == TIME_ZONE_ID_INVALID) {
        return std::nullopt;
    }
    // The bias is UTC minus local time; the part in force now is added to it.
    LONG bias = zone.Bias;
    if (kind == TIME_ZONE_ID_DAYLIGHT) {
        bias += zone.DaylightBias;
    } else if (kind == TIME_ZONE_ID_STANDARD) {
        bias += zone.StandardBias;
    }
    return static_cast<int32_t>(-bias);
}

std::string SystemInfo::HostName() const {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = sizeof name;
    return GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
}

// The thread locale's language and country as a locale name ("ru_RU", "zh_CN"), from which
// the default character set is chosen as for any other locale name; empty when the locale
// cannot be read (the default then applies).
std::string SystemInfo::CharacterLocale() const {
    const std::string language = ThreadLocaleInfo(LOCALE_SISO639LANGNAME);
    const std::string country = ThreadLocaleInfo(LOCALE_SISO3166CTRYNAME);
    return language.empty() ? std::string() : language + "_" + country;
}
