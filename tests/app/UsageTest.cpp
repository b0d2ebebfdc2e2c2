/*
 * Runs the built program and checks which command lines print the usage or version text and which
 * count as a send. The expected help comes from UsageText() called inside the test, so the first
 * test ties the program's output to that text, and the last one checks the text itself for the
 * names it must contain.
 */
#include <gtest/gtest.h>

#include "app/Usage.h"
#include "support/Process.h"

TEST(Usage, HelpAndVersionAsTheOnlyArgumentPrintAndExitZero) {
    const struct {
        const char* Argument;
        std::string Expected;
    } cases[] = {
        {"--help", UsageText()},
        {"-h", UsageText()},
        {"/?", UsageText()},
        {"--version", "veltro " + std::string(VELTRO_VERSION_UNDER_TEST) + "\n"},
    };
    for (const auto& c : cases) {
        // The list starts with the program's own name, so "veltro" is argv[0] and the case's
        // argument is the only real one.
        ProcessResult result = RunProcess(VELTRO_BINARY, {"veltro", c.Argument});
        EXPECT_EQ(result.ExitCode, 0) << c.Argument;
        EXPECT_EQ(result.Stdout, c.Expected) << c.Argument;
        EXPECT_EQ(result.Stderr, "") << c.Argument;
    }
}

TEST(Usage, AnyOtherCommandLineIsASendRun) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"veltro"}, {"veltro", "--help", "--version"}, {"veltro", "--HELP"}, {"veltro", "-v"}};
    for (const auto& arguments : commandLines) {
        ProcessResult result = RunProcess(VELTRO_BINARY, arguments);
        EXPECT_EQ(result.ExitCode, 1) << arguments.back();
        // With no server or other option given, the echo line starts with blanks; only its first
        // 20 characters are compared.
        EXPECT_EQ(result.Stdout.substr(0, 20), std::string(20, ' ')) << arguments.back();
        EXPECT_NE(result.Stderr.find("Exception EFOpenError"), std::string::npos)
            << arguments.back();
    }
}

TEST(Usage, NamesEveryOptionTheEnvironmentAndTheExitCodes) {
    const std::string text = UsageText();
    // The opening bracket is part of each option searched for, so "/TLS[" is not satisfied by
    // "/TLSVERIFY[", nor "/ATTA[" by "/ATTACH[".
    for (const char* item :
         {"/SERVER[",    "/TO[",       "/FROM[",    "/SUBJECT[",   "/BODY[",     "/ATTA[",
          "/USER[",      "/PASSWORD[", "/PORT[",    "/TLS[",       "/CAFILE[",   "/TLSVERIFY[",
          "/AUTH[",      "/PASSFILE[", "/TIMEOUT[", "/CC[",        "/BCC[",      "/TRACE[",
          "/SAVE[",      "/ATTACH[",   "/PASSCMD[", "/CONFIG[",    "/ACCOUNT[",  "/PROXY[",
          "/TLSPIN[",    "/SOURCE[",   "/DSN[",     "/RCPTFAILS[", "/CHUNKING[", "/HTML[",
          "/CERT[",      "/KEY[",      "/MESSAGE[", "--sendmail",  "sysexits",   "VELTRO_PASSWORD",
          "Exit status", "--version"}) {
        EXPECT_NE(text.find(item), std::string::npos) << item;
    }
}
