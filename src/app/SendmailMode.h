// veltro as the system's sendmail: invoked as "sendmail" (a link so named) or as
// "veltro --sendmail", it reads a finished message from standard input and takes the flags
// cron, git send-email, mutt and scripts pass; its exit codes are those of sysexits.h.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "app/CommandLine.h"

/// A flag or argument sendmail callers do not pass, or no recipient (EX_USAGE).
VELTRO_DECLARE_EXCEPTION(ESendmailUsage, EInvalidOption)

/// What sendmail's arguments ask for.
struct TSendmailRequest {
    /// /MESSAGE[-] and what the flags give: /FROM (-f), /TO (the recipients), /TRACE[-]
    /// (-v), /DSN (-N), /ACCOUNT (-A), /CONFIG (-C).
    TSendOptions Options;
    /// -F: the sender's full name, for a From: field the message lacks.
    std::string FullName;
    /// Without -i or -oi a line holding only "." ends the message.
    bool DotEndsInput = true;
};

/// Whether this run is sendmail's: the program's file name is "sendmail", or the first
/// argument is "--sendmail".
bool IsSendmailRun(const std::string& programName, const std::vector<std::string>& arguments);

/// Reads sendmail's arguments (after "--sendmail", when given). Known flags: -t (recipients
/// from the message's header fields), -i, -oi, -f sender, -F name, -v, -N dsn, -A account,
/// -C file, and -bm, -oem, -odi, -B8BITMIME, which change nothing here; "--" ends the flags;
/// the rest are recipients. An unknown flag, no recipient without -t, or recipients with -t
/// raise ESendmailUsage.
TSendmailRequest ReadSendmailArguments(const std::vector<std::string>& arguments);

/// The input up to a line that holds only "." (LF or CR LF ended), or all of it.
std::string CutAtLoneDot(const std::string& input);

/// The From: value a message without one gets: "name <sender>", or the sender alone.
std::string SendmailFromField(const std::string& fullName, const std::string& sender);

/// The sysexits.h code for a failure: EX_USAGE (64) for bad flags and options, EX_NOINPUT
/// (66) for input that cannot be read, EX_UNAVAILABLE (69) for a permanent refusal (5xx),
/// EX_TEMPFAIL (75) for a temporary one (4xx), a connection that failed or a time-out,
/// EX_CONFIG (78) for a missing or bad account, EX_SOFTWARE (70) otherwise.
int SendmailExitCode(std::exception_ptr failure);
