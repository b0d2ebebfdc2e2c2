// Protocol helpers: the date text of mail headers, the character set of the user's locale,
// the computer's name and header parameter removal.
#pragma once

#include <string>
#include <string_view>

#include "protocols/IdCharsets.h"

/// The header date text of a local date-time, "Mon, 14 Dec 2026 09:05:07 +0100" (RFC 5322
/// section 3.3): English names, 24-hour clock, whole seconds, and the offset from UTC in
/// force now (not at the given date). Raises EIdFailedToRetreiveTimeZoneInfo when the time
/// zone cannot be read.
std::string FormatInternetDate(double localDateTime);
/// The offset of local time from UTC in force now, as a fraction of a day (local minus UTC,
/// daylight saving applied). Raises EIdFailedToRetreiveTimeZoneInfo "Failed attempting to
/// retrieve time zone information." when the time zone cannot be read.
double LocalTimeZoneOffset();
/// The five-character zone text of an offset given as a fraction of a day: a sign, two-digit
/// hours and two-digit minutes ("+0530", "-0500"); a zero offset is "+0000".
std::string FormatTimeZoneOffset(double offset);

/// The character set assumed for the user's locale, read once when the program starts (see
/// CharsetOfLocale).
CharsetNumber SystemDefaultCharset();
/// The character set for a locale name such as "de_DE.UTF-8": 695 "UTF-8" when the locale's
/// codeset is UTF-8 (the text a user types is then UTF-8); otherwise by language: zh_CN
/// 777 "GB2312", other
/// Chinese 779 "Big5", ja 64 "ISO-2022-JP", ko 61 "csEUCKR", ru 628 "KOI8-R",
/// uk 781 "windows-1251", anything else (empty, "C", "POSIX" included) 223 "ISO-8859-1".
CharsetNumber CharsetOfLocale(std::string_view locale);

/// The computer's host name; empty when the system cannot report it.
std::string LocalComputerName();

/// The header value without the parameter called name (compared ignoring case): the text
/// from the parameter's name up to and including the ";" that ends it (quoted ";" do not
/// count) is removed; a parameter at the end is removed with the ";" before it and the
/// surrounding blanks. A value without that parameter is returned unchanged.
std::string RemoveHeaderParameter(std::string_view value, std::string_view name);
