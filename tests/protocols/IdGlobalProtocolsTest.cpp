/*
 * Checks the helpers for mail headers: date and zone texts, the charset implied by a locale, the
 * computer name and the removal of a header parameter. Most tests that depend on the system
 * install a fake object through ScopedSystemInfo, while a few change TZ or use the real host to
 * check the default one. The start-up charset can't be set again within a running process, so its
 * test starts this same program in child processes with chosen environments. Those children run a
 * single other test, which prints the value for the parent to find.
 */
#include "protocols/IdGlobalProtocols.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

#include "net/IdExceptionCore.h"
#include "platform/DateTime.h"
#include "platform/SystemInfo.h"
#include "support/Process.h"

namespace {

// A system whose time zone is fixed (or unreadable, when empty) and whose host name is given.
class FakeSystem : public SystemInfo {
public:
    explicit FakeSystem(std::optional<int32_t> offsetMinutes, std::string hostName = {})
        : FOffset(offsetMinutes), FHostName(std::move(hostName)) {}
    std::optional<int32_t> UtcOffsetMinutes() const override { return FOffset; }
    std::string HostName() const override { return FHostName; }

private:
    std::optional<int32_t> FOffset;
    std::string FHostName;
};

// Sets TZ for the real system for its lifetime and puts the previous value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* previous = std::getenv("TZ")) {
            // Copies the value before setenv runs, because the pointer from getenv may no longer
            // be valid after the variable changes.
            FPrevious = previous;
        }
        setenv("TZ", zone, 1);
        // localtime_r need not read TZ again by itself, so the C library is told of the change
        // here and again after the restore.
        tzset();
    }
    ~ScopedTimeZone() {
        if (FPrevious) {
            setenv("TZ", FPrevious->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty means that TZ was not set at all, which differs from set to an empty value: the first
    // is restored by unsetting it.
    std::optional<std::string> FPrevious;
};

// Path of the running test program, taken from Linux's /proc, or empty text if the link can't be
// read.
std::string SelfPath() {
    char path[PATH_MAX] = {};
    // readlink adds no terminating NUL, so the returned length decides where the path ends.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

TEST(FormatInternetDate, WritesWeekdayDayMonthYearTimeAndZone) {
    // The value is already local time, and the offset is only written behind it: 09:05:07 with 60
    // minutes stays 09:05:07 and gets +0100. The day and the year are not padded, while hours,
    // minutes and seconds have two digits. In the last row 0.6 ms on top of 23:59:59.999 rounds up
    // to midnight, which carries into the weekday, day, month and year.
    struct Case {
        double Value;
        int32_t OffsetMinutes;
        const char* Expected;
    } cases[] = {
        {EncodeDateTime(2026, 12, 14, 9, 5, 7), 60, "Mon, 14 Dec 2026 09:05:07 +0100"},
        {EncodeDateTime(2026, 12, 5, 23, 59, 59), -300, "Sat, 5 Dec 2026 23:59:59 -0500"},
        {EncodeDateTime(2026, 12, 1, 0, 0, 0), 0, "Tue, 1 Dec 2026 00:00:00 +0000"},
        {EncodeDateTime(2026, 7, 9, 13, 0, 0), 330, "Thu, 9 Jul 2026 13:00:00 +0530"},
        {EncodeDateTime(2027, 1, 31, 12, 0, 1), -210, "Sun, 31 Jan 2027 12:00:01 -0330"},
        {EncodeDateTime(2024, 2, 29, 6, 30, 0), 345, "Thu, 29 Feb 2024 06:30:00 +0545"},
        {EncodeDateTime(999, 3, 2, 1, 2, 3), 0, "Sat, 2 Mar 999 01:02:03 +0000"},
        // Milliseconds are dropped; only a value a fraction below the next millisecond
        // rounds up to it.
        {EncodeDateTime(2026, 12, 14, 9, 5, 7, 999), 60, "Mon, 14 Dec 2026 09:05:07 +0100"},
        {EncodeDateTime(2026, 12, 31, 23, 59, 59, 999) + 0.6 / 86400000.0, 60,
         "Fri, 1 Jan 2027 00:00:00 +0100"},
    };
    for (const Case& c : cases) {
        // Declared before the scope object so that it is destroyed after it and the installed
        // reference stays valid.
        FakeSystem system(c.OffsetMinutes);
        ScopedSystemInfo scoped(system);
        EXPECT_EQ(FormatInternetDate(c.Value), c.Expected);
    }
}

TEST(FormatInternetDate, UnreadableTimeZoneRaisesAndProducesNoText) {
    FakeSystem system(std::nullopt);
    ScopedSystemInfo scoped(system);
    try {
        FormatInternetDate(EncodeDateTime(2026, 12, 14, 9, 5, 7));
        FAIL() << "no exception";
    } catch (const EIdFailedToRetreiveTimeZoneInfo& e) {
        EXPECT_STREQ(e.ClassName(), "EIdFailedToRetreiveTimeZoneInfo");
        EXPECT_EQ(e.Message(), "Failed attempting to retrieve time zone information.");
    }
    EXPECT_THROW(LocalTimeZoneOffset(), EIdFailedToRetreiveTimeZoneInfo);
}

TEST(FormatTimeZoneOffset, WritesSignHoursAndMinutes) {
    // Offsets are fractions of a day, so one minute is 1/1440. The sign applies to hours and
    // minutes together: -210 minutes is 3 h 30 min behind and gives -0330. It must survive when
    // the hours are zero, as in -0001, yet a value that rounds to zero minutes gets a plus.
    struct Case {
        double Offset;
        const char* Expected;
    } cases[] = {
        {0.0, "+0000"},           {-0.0, "+0000"},          {-1e-9, "+0000"},
        {60 / 1440.0, "+0100"},   {-300 / 1440.0, "-0500"}, {330 / 1440.0, "+0530"},
        {-210 / 1440.0, "-0330"}, {345 / 1440.0, "+0545"},  {840 / 1440.0, "+1400"},
        {-720 / 1440.0, "-1200"}, {-1 / 1440.0, "-0001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTimeZoneOffset(c.Offset), c.Expected) << c.Offset;
    }
}

TEST(LocalTimeZoneOffset, IsTheSystemOffsetAsAFractionOfADay) {
    FakeSystem system(-330);
    ScopedSystemInfo scoped(system);
    EXPECT_DOUBLE_EQ(LocalTimeZoneOffset(), -330 / 1440.0);
}

TEST(LocalTimeZoneOffset, FollowsTheRealTimeZoneIncludingDaylightSaving) {
    // POSIX zone texts count westward, the reverse of the mail format: IST-5:30 lies east of UTC
    // and gives +0530. In the all-year rows daylight time starts on day 0 at 00:00 and ends on day
    // 365 at 25:00 daylight time, which is midnight in standard time, so no gap is left. EST5EDT
    // is then -5 + 1 = -4 hours.
    struct Case {
        const char* Zone;
        const char* Expected;
    } cases[] = {
        {"UTC0", "+0000"},
        {"IST-5:30", "+0530"},
        {"NST+3:30", "-0330"},
        {"NPT-5:45", "+0545"},
        {"EST5", "-0500"},
        // Daylight saving in force all year: one hour ahead of a standard time of UTC.
        {"AAA0BBB-1,0/0,J365/25", "+0100"},
        {"EST5EDT,0/0,J365/25", "-0400"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.Zone);
        EXPECT_EQ(FormatTimeZoneOffset(LocalTimeZoneOffset()), c.Expected) << c.Zone;
    }
}

TEST(LocalTimeZoneOffset, MatchesLocalClockMinusUtcInNewYork) {
    ScopedTimeZone zone("America/New_York");
    double offset = LocalTimeZoneOffset();
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // timegm reads the local clock fields as if they were UTC, so the difference from the true
    // time is the offset: -18000 s gives -300 minutes in winter, -14400 s gives -240 in summer.
    auto expectedMinutes = static_cast<int32_t>((timegm(&local) - now) / 60);
    // Also fails if the zone name was not found and the C library fell back to UTC, in which case
    // the comparison below could pass with zero.
    EXPECT_TRUE(expectedMinutes == -300 || expectedMinutes == -240) << expectedMinutes;
    EXPECT_DOUBLE_EQ(offset, expectedMinutes / 1440.0);
}

TEST(CharsetOfLocale, Utf8CodesetFirstThenSixLanguages) {
    // A UTF-8 codeset after the dot wins over the language, and a modifier after @ is ignored.
    // Other codesets have no effect, so pl_PL.ISO-8859-2 still gives ISO-8859-1. For Chinese the
    // country matters: zh_CN gives GB2312 and other zh locales give Big5. The language must match
    // as a whole, so ukr and zhx fall through to the default, as does a bare UTF-8 without a dot.
    struct Case {
        const char* Locale;
        CharsetNumber Expected;
        const char* Name;
    } cases[] = {
        {"zh_CN", 777, "GB2312"},
        {"zh_CN.UTF-8", 695, "UTF-8"},
        {"zh_CN.GB18030@stroke", 777, "GB2312"},
        {"zh_TW.Big5", 779, "Big5"},
        {"zh_HK.Big5HKSCS", 779, "Big5"},
        {"zh_SG", 779, "Big5"},
        {"zh", 779, "Big5"},
        {"ja_JP.eucJP", 64, "ISO-2022-JP"},
        {"ja", 64, "ISO-2022-JP"},
        {"ko_KR.EUC-KR", 61, "csEUCKR"},
        {"ru_RU.KOI8-R", 628, "KOI8-R"},
        {"ru_UA", 628, "KOI8-R"},
        {"uk_UA", 781, "windows-1251"},
        {"de_DE.UTF-8", 695, "UTF-8"},
        {"de_DE.utf8@euro", 695, "UTF-8"},
        {"ja_JP.UTF-8", 695, "UTF-8"},
        {"de_DE@euro", 223, "ISO-8859-1"},
        {"en_US", 223, "ISO-8859-1"},
        {"en_GB.ISO-8859-15", 223, "ISO-8859-1"},
        {"pl_PL.ISO-8859-2", 223, "ISO-8859-1"},
        {"el_GR.UTF-16", 223, "ISO-8859-1"},
        {"C", 223, "ISO-8859-1"},
        {"C.UTF-8", 695, "UTF-8"},
        {"UTF-8", 223, "ISO-8859-1"},
        {"POSIX", 223, "ISO-8859-1"},
        {"", 223, "ISO-8859-1"},
        {"ukr_UA", 223, "ISO-8859-1"},
        {"zhx_CN", 223, "ISO-8859-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharsetOfLocale(c.Locale), c.Expected) << c.Locale;
        EXPECT_EQ(CharsetNameOf(CharsetOfLocale(c.Locale)), c.Name) << c.Locale;
    }
}

// Prints the start-up value so that SystemDefaultCharset.IsReadFromTheEnvironmentAtStartUp
// can run this test in child processes with other environments.
TEST(SystemDefaultCharset, IsTheCharsetOfTheCharacterLocale) {
    std::cout << "SystemDefaultCharset=" << SystemDefaultCharset() << "\n";
    // Holds as long as the locale variables still have the values they had when the process
    // started.
    EXPECT_EQ(SystemDefaultCharset(), CharsetOfLocale(CurrentSystemInfo().CharacterLocale()));
}

TEST(SystemDefaultCharset, IsReadFromTheEnvironmentAtStartUp) {
    struct Case {
        std::vector<std::string> Environment;
        CharsetNumber Expected;
    } cases[] = {
        {{"LC_ALL=ru_RU.KOI8-R", "LC_CTYPE=ja_JP", "LANG=zh_CN"}, 628},
        {{"LC_CTYPE=ja_JP", "LANG=zh_CN.UTF-8"}, 64},
        {{"LC_ALL=", "LANG=zh_TW"}, 779},
        {{"LANG=uk_UA.UTF-8"}, 695},
        {{"LANG=C"}, 223},
        {{"LANG=de_DE.UTF-8"}, 695},
        {{}, 223},
    };
    for (const Case& c : cases) {
        // With -i the child gets only the variables listed in the case, so the locale of the
        // machine running the tests can't leak in. env takes the assignments first and treats the
        // next argument as the program to run.
        std::vector<std::string> arguments = {"env", "-i"};
        arguments.insert(arguments.end(), c.Environment.begin(), c.Environment.end());
        arguments.push_back(SelfPath());
        // The filter must not match the present test, or each child would start children of its
        // own.
        arguments.push_back("--gtest_filter=SystemDefaultCharset.IsTheCharsetOfTheCharacterLocale");
        ProcessResult child = RunProcess("/usr/bin/env", arguments);
        EXPECT_EQ(child.ExitCode, 0) << child.Stdout << child.Stderr;
        // The line end is part of the search text, so that 64 would not match a longer number such
        // as 640.
        EXPECT_NE(child.Stdout.find("SystemDefaultCharset=" + std::to_string(c.Expected) + "\n"),
                  std::string::npos)
            << child.Stdout;
    }
}

TEST(LocalComputerName, IsTheHostName) {
    // The zeroed buffer is one byte longer than the size passed, so the name is terminated even if
    // it fills the space.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(LocalComputerName(), name);
    EXPECT_FALSE(LocalComputerName().empty());
}

TEST(LocalComputerName, ComesFromTheSystemInUse) {
    FakeSystem system(0, "mailhost");
    ScopedSystemInfo scoped(system);
    EXPECT_EQ(LocalComputerName(), "mailhost");
}

TEST(RemoveHeaderParameter, RemovesTheNamedParameter) {
    // A removed parameter takes its closing semicolon along but not the blanks around it, which is
    // why two blanks remain before format=flowed. If it was the last one, the separator left at
    // the end goes too. A semicolon inside quotes doesn't end the value, and a quote that is never
    // closed runs to the end of the text. An empty name removes nothing.
    struct Case {
        const char* Value;
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"text/plain; charset=us-ascii", "charset", "text/plain"},
        {"text/plain; charset=us-ascii; format=flowed", "charset", "text/plain;  format=flowed"},
        {"text/plain; format=flowed", "charset", "text/plain; format=flowed"},
        {"text/plain", "charset", "text/plain"},
        {"text/plain; CharSet=\"ISO-8859-1\"", "CHARSET", "text/plain"},
        {"text/plain;charset=us-ascii", "charset", "text/plain"},
        {"text/plain; charset = us-ascii ;format=flowed", "charset", "text/plain; format=flowed"},
        {"text/plain; charset=\"a;b\"; format=flowed", "charset", "text/plain;  format=flowed"},
        {"text/plain; charset=\"a;b\"", "charset", "text/plain"},
        {"text/plain; charset=us-ascii  \r\n", "charset", "text/plain"},
        {"text/plain; charset=\"unterminated; format=flowed", "charset", "text/plain"},
        {"charset=us-ascii; format=flowed", "charset", " format=flowed"},
        {"text/plain; charset=us-ascii", "", "text/plain; charset=us-ascii"},
        // Only a whole parameter name counts, not text inside other names or quoted values.
        {"text/plain; x-charset=a; charset=b", "charset", "text/plain; x-charset=a"},
        {"text/plain; name=\"charset=x;\"; charset=b", "charset",
         "text/plain; name=\"charset=x;\""},
        {"text/plain; charsets=a", "charset", "text/plain; charsets=a"},
        {"text/charset; format=flowed", "charset", "text/charset; format=flowed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveHeaderParameter(c.Value, c.Name), c.Expected) << c.Value;
    }
}
