// veltro as sendmail: its flags, the lone dot that ends the input, and the exit codes callers
// read.
#include "app/SendmailMode.h"

#include <gtest/gtest.h>

#include "app/ConfigFile.h"
#include "net/IdExceptionCore.h"
#include "platform/Exception.h"
#include "support/Raises.h"

namespace {

TEST(SendmailMode, TheProgramsNameOrTheFirstArgumentChoosesIt) {
    EXPECT_TRUE(IsSendmailRun("sendmail", {"bob@example.org"}));
    EXPECT_TRUE(IsSendmailRun("veltro", {"--sendmail", "bob@example.org"}));
    EXPECT_FALSE(IsSendmailRun("veltro", {"/TO[bob@example.org]", "--sendmail"}));
    EXPECT_FALSE(IsSendmailRun("sendmail.exe", {}));
}

TEST(SendmailMode, FlagsBecomeOptions) {
    const TSendmailRequest cron =
        ReadSendmailArguments({"-FCronDaemon", "-i", "-B8BITMIME", "-oem", "root"});
    EXPECT_EQ(cron.Options.Message, "-");
    EXPECT_EQ(cron.Options.To, "root");
    EXPECT_EQ(cron.FullName, "CronDaemon");
    EXPECT_FALSE(cron.DotEndsInput);

    const TSendmailRequest full = ReadSendmailArguments(
        {"--sendmail", "-f", "ann@example.org", "-v", "-N", "success,failure", "-Awork", "-C",
         "my.toml", "-bm", "-odi", "--", "-bob@example.org", "carl@example.org"});
    EXPECT_EQ(full.Options.From, "ann@example.org");
    EXPECT_EQ(full.Options.Trace, "-");
    EXPECT_EQ(full.Options.Dsn, "notify=success,failure");
    EXPECT_EQ(full.Options.Account, "work");
    EXPECT_EQ(full.Options.Config, "my.toml");
    EXPECT_EQ(full.Options.To, "-bob@example.org, carl@example.org");
    EXPECT_TRUE(full.DotEndsInput);

    const TSendmailRequest headers = ReadSendmailArguments({"-t", "-oi"});
    EXPECT_EQ(headers.Options.To, "");
    EXPECT_FALSE(headers.DotEndsInput);
}

TEST(SendmailMode, WhatCallersDoNotPassIsAUsageError) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-X", "bob@example.org"}, "sendmail: unknown flag -X."},
        {{"-f"}, "sendmail: -f needs a value."},
        {{"-i"}, "sendmail: no recipient given (use -t to take them from the message)."},
        {{"-t", "bob@example.org"},
         "sendmail: -t takes the recipients from the message; none may be given on the command "
         "line."},
    };
    for (const auto& [arguments, message] : cases) {
        EXPECT_EQ(MessageOf<ESendmailUsage>([&] { ReadSendmailArguments(arguments); }), message);
    }
}

TEST(SendmailMode, ALoneDotEndsTheInput) {
    const std::pair<std::string, std::string> cases[] = {
        {"Subject: a\n\nkept\n.\nlost\n", "Subject: a\n\nkept\n"},
        {"Subject: a\r\n\r\nkept\r\n.\r\nlost\r\n", "Subject: a\r\n\r\nkept\r\n"},
        {"Subject: a\n\n..\n.x\n. \n.", "Subject: a\n\n..\n.x\n. \n"},
        {"Subject: a\n\nno dot\n", "Subject: a\n\nno dot\n"},
    };
    for (const auto& [input, kept] : cases) {
        EXPECT_EQ(CutAtLoneDot(input), kept) << input;
    }
    EXPECT_EQ(SendmailFromField("Cron Daemon", "root"), "\"Cron Daemon\" <root>");
    EXPECT_EQ(SendmailFromField("", "root@example.org"), "root@example.org");
}

TEST(SendmailMode, ExitCodesFollowSysexits) {
    const auto code = [](auto failure) {
        return SendmailExitCode(std::make_exception_ptr(failure));
    };
    EXPECT_EQ(code(ESendmailUsage("x")), 64);
    EXPECT_EQ(code(EInvalidOption("x")), 64);
    EXPECT_EQ(code(EFOpenError("x")), 66);
    EXPECT_EQ(code(EIdReplyRFCError(550, "refused")), 69);
    EXPECT_EQ(code(EIdReplyRFCError(554, "refused")), 69);
    EXPECT_EQ(code(EIdSMTPEightBitNotOffered("x")), 69);
    EXPECT_EQ(code(EIdReplyRFCError(451, "later")), 75);
    EXPECT_EQ(code(EIdSocketError(10061, "refused")), 75);
    EXPECT_EQ(code(EIdReadTimeout("x")), 75);
    EXPECT_EQ(code(EConfigError("x")), 78);
    EXPECT_EQ(code(std::runtime_error("x")), 70);
}

} // namespace
