// What the protocol utilities read from the operating system: the local clock and its offset
// from UTC, the host name and the locale settings of the environment. Tests install their own
// SystemInfo through ScopedSystemInfo instead of changing the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DateTime.h"

/// The system information the library reads; every member reads the system again.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    /// The current local calendar time, to the millisecond (DayOfWeek left 0).
    virtual DateTimeParts LocalTimeNow() const;
    /// The offset of local time from UTC in force now, in whole minutes (positive east of
    /// Greenwich, daylight saving applied); empty when the time zone cannot be read.
    virtual std::optional<int32_t> UtcOffsetMinutes() const;
    /// The host name; empty when the system cannot report it.
    virtual std::string HostName() const;
    /// The value of an environment variable; empty when it is unset.
    virtual std::string EnvironmentValue(const char* name) const;

    /// The user's locale for character handling: on POSIX the first of LC_ALL, LC_CTYPE and
    /// LANG that is set and not empty; on Windows the language and country of the thread's
    /// locale ("ru_RU"); empty when there is none.
    std::string CharacterLocale() const;
};

/// The system information in use: the real system unless a ScopedSystemInfo is active.
const SystemInfo& CurrentSystemInfo();

/// Makes another SystemInfo current for its own lifetime, then restores the previous one.
class ScopedSystemInfo {
public:
    explicit ScopedSystemInfo(const SystemInfo& replacement);
    ~ScopedSystemInfo();
    ScopedSystemInfo(const ScopedSystemInfo&) = delete;
    ScopedSystemInfo& operator=(const ScopedSystemInfo&) = delete;

private:
    const SystemInfo* FPrevious;
};
