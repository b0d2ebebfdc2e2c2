// Date-time values: days since 30 December 1899 as a double, the fraction being the time of
// day, in local time. Before that day the whole days count backwards and the fraction keeps
// its meaning as a time of day (-1.25 is 29 December 1899, 06:00).
#pragma once

#include <cstdint>

#include "platform/Exception.h"

/// A date-time argument outside the years 1 to 9999, or not a number.
VELTRO_DECLARE_EXCEPTION(EConvertError, Exception)

/// A date-time split into its calendar fields.
struct DateTimeParts {
    int32_t Year = 0;
    int32_t Month = 0;  ///< 1 to 12
    int32_t Day = 0;    ///< 1 to 31
    int32_t Hour = 0;   ///< 0 to 23
    int32_t Minute = 0; ///< 0 to 59
    int32_t Second = 0; ///< 0 to 59
    int32_t Millisecond = 0;
    int32_t DayOfWeek = 0; ///< 1 = Sunday to 7 = Saturday
};

/// The date-time of the given fields (DayOfWeek is ignored). A field outside its range
/// raises EConvertError "Invalid argument to date encode" (or "... time encode").
double EncodeDateTime(const DateTimeParts& parts);
/// The calendar fields of a date-time, taken to the nearest millisecond (a value that rounds
/// up to midnight belongs to the next day). A value that is not a number or lies outside the
/// years 1 to 9999 raises EConvertError "Invalid argument to date decode".
DateTimeParts DecodeDateTime(double value);
/// The day of the week of a date-time, 1 = Sunday to 7 = Saturday.
int32_t DayOfWeek(double value);
/// The current local date-time, from the system information in use (see SystemInfo.h).
double Now();
