// The veltro program as a user runs it, for the paths that need no server.
#include <gtest/gtest.h>
#include <regex>

#include "support/Process.h"
#include "support/TempDir.h"

namespace {

using veltro::test::TempDir;

const std::string Echo20 = std::string(20, ' ') + "\r\n";

TEST(VeltroProgram, WithoutArgumentsFailsOnTheEmptyBodyFileName) {
    ProcessResult result = RunProcess(VELTRO_BINARY, {"veltro"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Stdout, Echo20);
    EXPECT_TRUE(std::regex_match(
        result.Stderr, std::regex("Exception EFOpenError in module veltro at [0-9A-F]{8}\\.\r\n"
                                  "Cannot open file \"\"\\. No such file or directory\\.\r\n\r\n")))
        << result.Stderr;
}

TEST(VeltroProgram, AMissingBodyFileIsReportedWithItsFullPath) {
    TempDir dir;
    ProcessResult result = RunProcess(
        VELTRO_BINARY, {"veltro", "/BODY[sub/../missing.txt]", "/SERVER[h]"}, "", dir.Path());
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Stdout, "h              sub/../missing.txt      \r\n");
    EXPECT_NE(result.Stderr.find("\r\nCannot open file \"" + dir.File("missing.txt") +
                                 "\". No such file or directory.\r\n\r\n"),
              std::string::npos)
        << result.Stderr;
}

TEST(VeltroProgram, ABodyThatIsADirectoryFailsLikeAFileThatCannotBeOpened) {
    TempDir dir;
    ProcessResult result = RunProcess(VELTRO_BINARY, {"veltro", "/BODY[" + dir.Path() + "]"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Stderr.find("Cannot open file \"" + dir.Path() + "\". Is a directory.\r\n"),
              std::string::npos)
        << result.Stderr;
}

TEST(VeltroProgram, AClosedOutputPipeDoesNotKillTheRun) {
    // The reader has gone before veltro writes its echo line.
    ProcessResult result =
        RunProcess("/bin/bash", {"bash", "-c",
                                 "{ sleep 0.2; \"$0\" /BODY[/nonexistent/x]; } | true; "
                                 "echo -n ${PIPESTATUS[0]}",
                                 VELTRO_BINARY});
    EXPECT_EQ(result.Stdout, "1");
    EXPECT_NE(result.Stderr.find("Exception EFOpenError in module veltro at "), std::string::npos)
        << result.Stderr;
}

TEST(VeltroProgram, TheEchoLineLeavesBeforeTheBodyFileIsRead) {
    // The body is a FIFO nobody writes to yet: veltro waits in its open, after the echo. The
    // time limits keep a veltro that never opens the FIFO from hanging the test.
    TempDir dir;
    const std::string script =
        "cd \"$1\" && mkfifo body && { timeout 20 \"$0\" /BODY[body] >out 2>/dev/null & } && "
        "for i in $(seq 100); do [ -s out ] && break; sleep 0.05; done; cat out; "
        "timeout 10 sh -c ': >body'; wait";
    ProcessResult result =
        RunProcess("/bin/bash", {"bash", "-c", script, VELTRO_BINARY, dir.Path()});
    EXPECT_EQ(result.Stdout, std::string(3 + 5 + 3 + 3, ' ') + "body   " + "   \r\n");
}

} // namespace

namespace {

TEST(VeltroProgram, ABadTimeoutIsRefusedBeforeTheBodyIsReadOrAnythingConnects) {
    // The server would be refused and the body is missing: the time-out is found first.
    ProcessResult result = RunProcess(
        VELTRO_BINARY, {"veltro", "/SERVER[127.0.0.1]", "/BODY[missing]", "/timeout[soon]"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Stderr.find("Exception EInvalidOption in module veltro at "),
              std::string::npos)
        << result.Stderr;
    EXPECT_NE(result.Stderr.find("Invalid /TIMEOUT value \"soon\""), std::string::npos)
        << result.Stderr;
}

} // namespace
