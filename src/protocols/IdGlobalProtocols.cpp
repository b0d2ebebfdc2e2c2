/*
 * Builds the date text of mail headers, maps locale names to character set numbers and cuts
 * parameters out of header values. A date is split into parts, while its zone text comes from the
 * system's current offset, which travels as a fraction of a day between the function that reads it
 * and the one that formats it. The default character set is worked out once during static
 * initialization and then only read. Parameter removal first finds where the name starts, outside
 * quotes, and then scans from there for the end.
 */
#include "protocols/IdGlobalProtocols.h"

#include <cmath>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/SystemInfo.h"
#include "protocols/IdGlobal.h"

namespace {

// Fixed English names, indexed from 0, while the decoded day of the week (Sunday is 1) and month
// count from 1; hence the "- 1" at their use.
constexpr const char* DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// These numbers are positions in CharsetNameTable, as are those in LanguageCharsets, so they must
// be checked whenever that generated table changes.
constexpr CharsetNumber CharsetWestern = 223;
constexpr CharsetNumber CharsetUtf8 = 695;
constexpr CharsetNumber CharsetChineseSimplified = 777;
constexpr CharsetNumber CharsetChineseTraditional = 779;

struct LanguageCharset {
    const char* Language;
    CharsetNumber Charset;
};
// Languages with a character set of their own; Chinese depends on the territory too.
constexpr LanguageCharset LanguageCharsets[] = {
    {"ja", 64},  // ISO-2022-JP
    {"ko", 61},  // csEUCKR
    {"ru", 628}, // KOI8-R
    {"uk", 781}, // windows-1251
};

// Whether the codeset part of a locale name ("de_DE.UTF-8@euro": "UTF-8") names UTF-8;
// glibc accepts it with or without the hyphen, in any letter case.
bool HasUtf8Codeset(std::string_view locale) {
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string_view codeset = locale.substr(dot + 1);
    // Drops a modifier such as "@euro". Without an "@" find gives npos, and substr then keeps the
    // whole codeset.
    codeset = codeset.substr(0, codeset.find('@'));
    return TextEqualsNoCase(codeset, "UTF-8") || TextEqualsNoCase(codeset, "UTF8");
}

std::string TwoDigits(int32_t value) {
    // Keeps the last two decimal digits, with a leading zero: 7 gives "07". The value must not be
    // negative.
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

bool FollowedByEquals(std::string_view value, std::size_t position) {
    while (position < value.size() && IsBlankOrControl(value[position])) {
        ++position;
    }
    return position < value.size() && value[position] == '=';
}

// Where the parameter called name begins: outside quotes, first in the value or after a
// ";" (blanks between), its name followed by "=" (blanks between).
std::size_t FindParameter(std::string_view value, std::string_view name) {
    // Lower-casing keeps positions, so an index in the copy is also one in the original.
    const std::string lowerValue = LowerCaseAscii(value);
    const std::string lowerName = LowerCaseAscii(name);
    bool quoted = false;
    // True until the first character that is neither blank nor ";", so a name is matched only at
    // the head of a parameter. In "text/plain; charset=utf-8" the first "t" clears it, the ";"
    // sets it again, the blank leaves it alone, and "charset" is found at 12.
    bool atParameterStart = true;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '"') {
            quoted = !quoted;
            atParameterStart = false;
        } else if (quoted || IsBlankOrControl(c)) {
            continue;
        } else if (c == ';') {
            atParameterStart = true;
        } else {
            if (atParameterStart && lowerValue.compare(i, lowerName.size(), lowerName) == 0 &&
                FollowedByEquals(value, i + lowerName.size())) {
                return i;
            }
            atParameterStart = false;
        }
    }
    return std::string_view::npos;
}

// Evaluated during static initialization, so CurrentSystemInfo must be usable that early.
// CharsetOfLocale needs only constexpr tables, which are ready by then.
const CharsetNumber GStartupCharset = CharsetOfLocale(CurrentSystemInfo().CharacterLocale());

} // namespace

std::string FormatInternetDate(double localDateTime) {
    DateTimeParts parts = DecodeDateTime(localDateTime);
    std::string time =
        TwoDigits(parts.Hour) + ":" + TwoDigits(parts.Minute) + ":" + TwoDigits(parts.Second);
    return Format("%s, %d %s %d %s %s",
                  {DayNames[parts.DayOfWeek - 1], parts.Day, MonthNames[parts.Month - 1],
                   parts.Year, time, FormatTimeZoneOffset(LocalTimeZoneOffset())});
}

double LocalTimeZoneOffset() {
    std::optional<int32_t> minutes = CurrentSystemInfo().UtcOffsetMinutes();
    if (!minutes) {
        throw EIdFailedToRetreiveTimeZoneInfo(RSFailedTimeZoneInfo);
    }
    // There are 1440 minutes in a day: +330 minutes gives about 0.229.
    return *minutes / 1440.0;
}

std::string FormatTimeZoneOffset(double offset) {
    // The magnitude is decoded as a time of day and the sign is put back separately: -300 / 1440.0
    // decodes to 5 hours and gives "-0500".
    DateTimeParts parts = DecodeDateTime(std::fabs(offset));
    // A negative offset that decodes to no hours and no minutes gets a plus, so "-0000" is not
    // produced.
    bool negative = offset < 0 && (parts.Hour != 0 || parts.Minute != 0);
    std::string text(1, negative ? '-' : '+');
    return text.append(TwoDigits(parts.Hour)).append(TwoDigits(parts.Minute));
}

CharsetNumber SystemDefaultCharset() {
    return GStartupCharset;
}

CharsetNumber CharsetOfLocale(std::string_view locale) {
    // The codeset is tested before the language, so "ru_RU.UTF-8" gives 695 and not 628.
    if (HasUtf8Codeset(locale)) {
        return CharsetUtf8;
    }
    std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    std::string_view territory;
    // The underscore counts only when it is what ended the language; one inside a codeset or
    // modifier does not start a territory. With no underscore, npos never equals the size.
    if (std::size_t underscore = locale.find('_'); underscore == language.size()) {
        territory = locale.substr(underscore + 1);
        territory = territory.substr(0, territory.find_first_of(".@"));
    }
    // A bare "zh" has an empty territory and so gets the traditional set, as "zh_TW" does.
    if (TextEqualsNoCase(language, "zh")) {
        return TextEqualsNoCase(territory, "CN") ? CharsetChineseSimplified
                                                 : CharsetChineseTraditional;
    }
    for (const auto& [code, charset] : LanguageCharsets) {
        if (TextEqualsNoCase(language, code)) {
            return charset;
        }
    }
    return CharsetWestern;
}

std::string LocalComputerName() {
    return CurrentSystemInfo().HostName();
}

std::string RemoveHeaderParameter(std::string_view value, std::string_view name) {
    // An empty name would match at a bare "=" that opens a parameter, so it is ruled out
    // beforehand.
    std::size_t start = name.empty() ? std::string_view::npos : FindParameter(value, name);
    if (start == std::string_view::npos) {
        return std::string(value);
    }
    std::string result(value.substr(0, start));
    // Can start as false because FindParameter returns only positions outside quotes.
    bool quoted = false;
    for (std::size_t i = start; i < value.size(); ++i) {
        if (value[i] == '"') {
            quoted = !quoted;
        } else if (value[i] == ';' && !quoted) {
            // The blanks on both sides of the removed part stay: "a; b=1; c=2" without b becomes
            // "a;  c=2", with two blanks.
            return result.append(value.substr(i + 1));
        }
    }
    // No ";" followed, so the parameter was the last one. "a; b=1" leaves "a; ", trimming gives
    // "a;" and the separator is dropped; a value that held nothing else becomes empty.
    result = TrimText(result);
    if (!result.empty() && result.back() == ';') {
        result.pop_back();
    }
    return result;
}
