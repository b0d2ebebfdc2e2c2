/*
 * Turns the /TIMEOUT text into waits in milliseconds and hands them to the SMTP client; the
 * checking is done while reading, so applying them just passes the values on.
 */
#include "app/RunTimeouts.h"

#include <algorithm>

#include "app/CommandLine.h"
#include "platform/Format.h"

namespace {

constexpr int32_t Second = 1000;
constexpr int32_t Minute = 60 * Second;
constexpr const char* RSInvalidTimeout =
    "Invalid /TIMEOUT value \"%s\": whole seconds from 0 (no limit) to %d are expected";

} // namespace

TRunTimeouts ReadRunTimeouts(const std::string& value) {
    if (value.empty()) {
        return {60 * Second,
                5 * Minute,
                {.Data = 2 * Minute,
                 .DataBlock = 3 * Minute,
                 .EndOfData = 10 * Minute,
                 .Reply = 5 * Minute}};
    }
    // The length limit leaves room for the largest value and keeps std::stoll in range; a sign,
    // space or point gives -1 and so the same error as too large a number.
    const bool digits = value.size() <= 7 && std::all_of(value.begin(), value.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
    const int64_t seconds = digits ? std::stoll(value) : -1;
    if (seconds < 0 || seconds > MaxTimeoutSeconds) {
        throw EInvalidOption(Format(RSInvalidTimeout, {value, MaxTimeoutSeconds}));
    }
    // The cast fits because of the limit above: 2147483 * 1000 is 2147483000, just under the
    // int32_t maximum of 2147483647.
    const auto ms = static_cast<int32_t>(seconds * Second);
    return {ms, ms, {.Data = ms, .DataBlock = ms, .EndOfData = ms, .Reply = ms}};
}

void ApplyRunTimeouts(TIdSMTP& client, const TRunTimeouts& timeouts) {
    client.SetConnectTimeout(timeouts.Connect);
    client.SetReadTimeout(timeouts.Read);
    client.SetStepTimeouts(timeouts.Steps);
}
