/*
 * Converts between calendar fields and a double holding day number and time of day. Encoding
 * checks the fields, computes the day number with integers and adds the time as a fraction;
 * decoding splits the value, rounds to milliseconds and reverses the day arithmetic. Both
 * directions share the March-based calendar and EpochShift, so the two formulas must change
 * together.
 */
#include "platform/DateTime.h"

#include <cmath>

#include "platform/SystemInfo.h"

namespace {

constexpr const char* RSDateEncodeError = "Invalid argument to date encode";
constexpr const char* RSTimeEncodeError = "Invalid argument to time encode";
constexpr const char* RSDateDecodeError = "Invalid argument to date decode";

constexpr int64_t MillisecondsPerDay = 86400000;
// Day numbers of 1 January 0001 and 31 December 9999.
constexpr int64_t FirstDay = -693593;
constexpr int64_t LastDay = 2958465;
// Days from 1 March 0000 (the start of the proleptic calendar the conversions use) to
// 30 December 1899, day 0 of date-time values.
constexpr int64_t EpochShift = 693899;

bool IsLeapYear(int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must already be 1 to 12, since it indexes the table; EncodeDateTime tests it before
// calling.
int32_t DaysInMonth(int32_t year, int32_t month) {
    static constexpr int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Day number of a calendar date, counting years from March so that leap days come last.
int64_t DayNumberOf(int32_t year, int32_t month, int32_t day) {
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t shiftedMonth = month <= 2 ? month + 9 : month - 3;
    // Gives the days before each month counted from March: 0, 31, 61 and so on. For 1 January
    // 1900, y is 1899, shiftedMonth 10 and dayOfYear 306, which makes day number 2.
    int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    return y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - EpochShift;
}

void SplitDayNumber(int64_t dayNumber, DateTimeParts& parts) {
    int64_t days = dayNumber + EpochShift;
    // An era is 400 years, or 146097 days. The division needs days not to be negative, which holds
    // from FirstDay on, where days is 306.
    int64_t era = days / 146097;
    int64_t dayOfEra = days % 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399,
    // even on the era's last day.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    parts.Day = static_cast<int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    parts.Month = static_cast<int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    parts.Year = static_cast<int32_t>(era * 400 + yearOfEra + (parts.Month <= 2 ? 1 : 0));
    // Day 0 was a Saturday.
    parts.DayOfWeek = static_cast<int32_t>(((dayNumber % 7) + 13) % 7 + 1);
}

} // namespace

double EncodeDateTime(const DateTimeParts& parts) {
    if (parts.Year < 1 || parts.Year > 9999 || parts.Month < 1 || parts.Month > 12 ||
        parts.Day < 1 || parts.Day > DaysInMonth(parts.Year, parts.Month)) {
        throw EConvertError(RSDateEncodeError);
    }
    if (parts.Hour < 0 || parts.Hour > 23 || parts.Minute < 0 || parts.Minute > 59 ||
        parts.Second < 0 || parts.Second > 59 || parts.Millisecond < 0 || parts.Millisecond > 999) {
        throw EConvertError(RSTimeEncodeError);
    }
    auto dayNumber = static_cast<double>(DayNumberOf(parts.Year, parts.Month, parts.Day));
    double time =
        ((parts.Hour * 60.0 + parts.Minute) * 60.0 + parts.Second) * 1000.0 + parts.Millisecond;
    time /= MillisecondsPerDay;
    // Before day 0 the time is subtracted, to move away from zero: 28 December 1899, 18:00 is -2 -
    // 0.75 = -2.75.
    return dayNumber < 0 ? dayNumber - time : dayNumber + time;
}

double EncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                      int32_t second, int32_t millisecond) {
    return EncodeDateTime(DateTimeParts{year, month, day, hour, minute, second, millisecond});
}

DateTimeParts DecodeDateTime(double value) {
    // Must come before the cast, which is undefined for NaN or huge values. The limits are a day
    // wider because times on the first and last days lie beyond FirstDay and LastDay; the exact
    // check follows after rounding.
    if (!std::isfinite(value) || value < FirstDay - 1 || value > LastDay + 1) {
        throw EConvertError(RSDateDecodeError);
    }
    // The day and the rounding in integer arithmetic: trunc and llround would be the
    // program's only calls into libm, which then would be loaded for them alone.
    auto dayNumber = static_cast<int64_t>(value);
    const auto whole = static_cast<double>(dayNumber);
    const double scaled = std::fabs(value - whole) * MillisecondsPerDay;
    auto milliseconds = static_cast<int64_t>(scaled);
    if (scaled - static_cast<double>(milliseconds) >= 0.5) {
        ++milliseconds;
    }
    // Rounding reached midnight. Adding one is right for negative days too, as day -1 is followed
    // by day 0.
    if (milliseconds == MillisecondsPerDay) {
        ++dayNumber;
        milliseconds = 0;
    }
    if (dayNumber < FirstDay || dayNumber > LastDay) {
        throw EConvertError(RSDateDecodeError);
    }
    DateTimeParts parts;
    SplitDayNumber(dayNumber, parts);
    parts.Millisecond = static_cast<int32_t>(milliseconds % 1000);
    parts.Second = static_cast<int32_t>(milliseconds / 1000 % 60);
    parts.Minute = static_cast<int32_t>(milliseconds / 60000 % 60);
    parts.Hour = static_cast<int32_t>(milliseconds / 3600000);
    return parts;
}

int32_t DayOfWeek(double value) {
    return DecodeDateTime(value).DayOfWeek;
}

double Now() {
    return EncodeDateTime(CurrentSystemInfo().LocalTimeNow());
}
