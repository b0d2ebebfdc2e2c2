/*
 * Checks the conversion between calendar fields and a day number held in a double, whose whole
 * part counts days from 30 December 1899 and whose fraction is the time of day. A table of known
 * dates is run in both directions, then each day from year 1 to year 9999 is round-tripped.
 * Further tables cover rounding to the millisecond and the errors for fields or values outside the
 * calendar. The last two tests compare Now with a fixed clock and with the real one.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

#include "platform/SystemInfo.h"

namespace {

DateTimeParts Parts(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
                    int32_t second = 0, int32_t millisecond = 0) {
    return DateTimeParts{year, month, day, hour, minute, second, millisecond};
}

void ExpectFields(const DateTimeParts& actual, const DateTimeParts& expected) {
    EXPECT_EQ(actual.Year, expected.Year);
    EXPECT_EQ(actual.Month, expected.Month);
    EXPECT_EQ(actual.Day, expected.Day);
    EXPECT_EQ(actual.Hour, expected.Hour);
    EXPECT_EQ(actual.Minute, expected.Minute);
    EXPECT_EQ(actual.Second, expected.Second);
    EXPECT_EQ(actual.Millisecond, expected.Millisecond);
}

// Runs the action and hands back the message of its EConvertError. When nothing is thrown, the
// fixed text returned matches no expected message, so the comparison fails with a readable reason;
// other exceptions pass through to the test framework.
template <class Action> std::string ConvertErrorOf(Action action) {
    try {
        action();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "no EConvertError";
}

struct KnownDate {
    DateTimeParts Fields;
    // For days before the origin the fraction still counts forward from midnight: -1.25 is day -1
    // (29 December 1899) plus 0.25 of a day, so 06:00, not 18:00 of the day before.
    double Value;
    int32_t DayOfWeek;
};

// Day numbers counted independently (days from 30 December 1899); 1 = Sunday.
const KnownDate KnownDates[] = {
    {Parts(1899, 12, 30), 0.0, 7},
    {Parts(1899, 12, 31), 1.0, 1},
    {Parts(1900, 1, 1, 18), 2.75, 2},
    {Parts(1899, 12, 29, 6), -1.25, 6},
    {Parts(1970, 1, 1), 25569.0, 5},
    {Parts(1996, 1, 1), 35065.0, 2},
    {Parts(2000, 2, 29, 12), 36585.5, 3},
    {Parts(2026, 12, 14, 9, 5, 7), 46370.0 + (9 * 3600 + 5 * 60 + 7) / 86400.0, 2},
    {Parts(1, 1, 1), -693593.0, 2},
    {Parts(9999, 12, 31, 23, 59, 59, 999), 2958465.0 + 86399999 / 86400000.0, 6},
};

} // namespace

TEST(DateTime, EncodesAndDecodesKnownDates) {
    for (const KnownDate& known : KnownDates) {
        SCOPED_TRACE(known.Value);
        // The tolerance of 1e-9 days is about 0.09 milliseconds, finer than the smallest field.
        EXPECT_NEAR(EncodeDateTime(known.Fields), known.Value, 1e-9);
        DateTimeParts decoded = DecodeDateTime(known.Value);
        ExpectFields(decoded, known.Fields);
        EXPECT_EQ(decoded.DayOfWeek, known.DayOfWeek);
        EXPECT_EQ(DayOfWeek(known.Value), known.DayOfWeek);
    }
}

TEST(DateTime, EveryDayOfTheCalendarRoundTrips) {
    int32_t expectedDayOfWeek = 2; // 1 January 0001 was a Monday
    // The bounds are 1 January 0001 and 31 December 9999, so the loop covers 3652059 days. ASSERT
    // stops at the first bad day instead of reporting a failure for each later one.
    for (int64_t day = -693593; day <= 2958465; ++day) {
        DateTimeParts parts = DecodeDateTime(static_cast<double>(day));
        ASSERT_EQ(EncodeDateTime(parts), static_cast<double>(day)) << day;
        ASSERT_EQ(parts.DayOfWeek, expectedDayOfWeek) << day;
        // Steps through 1 to 7 and wraps: 6 % 7 + 1 is 7, and 7 % 7 + 1 is 1.
        expectedDayOfWeek = expectedDayOfWeek % 7 + 1;
    }
}

TEST(DateTime, DecodingRoundsToTheMillisecondAndCarriesIntoTheNextDay) {
    struct Case {
        double Value;
        // 0.4 ms rounds down to midnight and 1.6 ms up to 2 ms. A value 0.4 ms short of a day's
        // end must carry into the date as well, even across a year: 46388 is 1 January 2027. The
        // negative case is day -1 at 0.4 ms before its end, which carries to day 0, 30 December
        // 1899.
        DateTimeParts Expected;
    } cases[] = {
        {46370.0 + 0.4 / 86400000.0, Parts(2026, 12, 14)},
        {46370.0 + 1.6 / 86400000.0, Parts(2026, 12, 14, 0, 0, 0, 2)},
        {46371.0 - 0.4 / 86400000.0, Parts(2026, 12, 15)},
        {46388.0 - 0.4 / 86400000.0, Parts(2027, 1, 1)},
        {-1.0 - (86400000 - 0.4) / 86400000.0, Parts(1899, 12, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        ExpectFields(DecodeDateTime(c.Value), c.Expected);
    }
}

TEST(DateTime, EncodingRejectsFieldsOutsideTheCalendar) {
    const char* dateError = "Invalid argument to date encode";
    const char* timeError = "Invalid argument to time encode";
    struct Case {
        DateTimeParts Fields;
        const char* Message;
    } cases[] = {
        {Parts(0, 1, 1), dateError},
        {Parts(10000, 1, 1), dateError},
        {Parts(2026, 0, 1), dateError},
        {Parts(2026, 13, 1), dateError},
        {Parts(2026, 4, 31), dateError},
        {Parts(1900, 2, 29), dateError},
        {Parts(2023, 2, 29), dateError},
        {Parts(2026, 1, 0), dateError},
        {Parts(2026, 1, 1, 24), timeError},
        {Parts(2026, 1, 1, 0, 60), timeError},
        {Parts(2026, 1, 1, 0, 0, 60), timeError},
        {Parts(2026, 1, 1, 0, 0, 0, 1000), timeError},
        {Parts(2026, 1, 1, -1), timeError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Fields.Year << "-" << c.Fields.Month << "-"
                                        << c.Fields.Day << " " << c.Fields.Hour);
        EXPECT_EQ(ConvertErrorOf([&] { EncodeDateTime(c.Fields); }), c.Message);
    }
    // Leap years in both directions: 2024 is divisible by 4 and 2000 by 400, so 29 February
    // exists, while 1900 in the table above is divisible by 100 but not by 400 and is refused.
    EXPECT_NO_THROW(EncodeDateTime(Parts(2024, 2, 29)));
    EXPECT_NO_THROW(EncodeDateTime(Parts(2000, 2, 29)));
}

TEST(DateTime, DecodingRejectsValuesOutsideTheCalendar) {
    // The value 0.1 ms below 2958466 is still inside the last day, but rounding to the millisecond
    // carries it into year 10000, so the range has to hold after rounding too.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             1e300,
                             -1e300,
                             2958466.0,
                             2958466.0 - 0.1 / 86400000.0,
                             -693594.0};
    for (double value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ConvertErrorOf([&] { DecodeDateTime(value); }),
                  "Invalid argument to date decode");
    }
}

TEST(DateTime, NowReadsTheLocalClockOfTheSystemInUse) {
    struct FixedClock : SystemInfo {
        DateTimeParts LocalTimeNow() const override { return Parts(2026, 12, 14, 9, 5, 7, 250); }
    } clock;
    // Declared after the clock, so it is destroyed before the clock it refers to.
    ScopedSystemInfo scoped(clock);
    EXPECT_DOUBLE_EQ(Now(), EncodeDateTime(2026, 12, 14, 9, 5, 7, 250));
}

TEST(DateTime, NowOfTheRealSystemIsTheLocalTime) {
    // Taken before Now, in whole seconds, so the expected value can't be later than the result.
    // The upper bound of five seconds leaves room for the lost fraction and a slow machine.
    time_t before = time(nullptr);
    double now = Now();
    // One thread: the shared result of std::localtime is read before anything else runs.
    const std::tm local = *std::localtime(&before);
    double expected = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                     local.tm_hour, local.tm_min, local.tm_sec);
    EXPECT_GE(now, expected);
    EXPECT_LT(now - expected, 5.0 / 86400.0);
}
