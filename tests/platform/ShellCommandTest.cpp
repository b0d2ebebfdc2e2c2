/*
 * Runs real shell commands through RunShellCommand, once to a normal end and once into its time
 * limit. The second test learns the process id of a background child through a file and then
 * watches /proc to see that the child was killed along with the shell.
 */
#include "platform/ShellCommand.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace veltro::test {
namespace {

using TEnding = TShellCommandResult::TEnding;

// Whether the process is gone or only waits to be reaped (a zombie).
bool Ended(pid_t process) {
    // The file begins with id, name in brackets and state. Splitting at blanks works only for a
    // name without blanks, such as sleep. A process that is gone has no file, so the extraction
    // fails and counts as ended.
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string pid;
    std::string name;
    std::string state;
    return !(stat >> pid >> name >> state) || state == "Z";
}

TEST(RunShellCommand, GivesTheExitStatusAndTheFirstLine) {
    const TShellCommandResult result =
        RunShellCommand("printf 'one\\ntwo\\n'; exit 4", std::chrono::seconds(10));
    EXPECT_EQ(result.Ending, TEnding::ceExited);
    EXPECT_EQ(result.Status, 4);
    EXPECT_EQ(result.FirstLine, "one");
}

TEST(RunShellCommand, AtTheLimitKillsTheWholeProcessGroupAndKeepsNoOutput) {
    TempDir dir;
    // The shell writes the id of its background sleep here, then waits for it, so the command
    // surely outlasts the limit of 300 ms.
    const std::string pidFile = dir.File("pid");
    const TShellCommandResult result =
        RunShellCommand("sleep 30 & echo $! > '" + pidFile + "'; echo partial; wait",
                        std::chrono::milliseconds(300));
    EXPECT_EQ(result.Ending, TEnding::ceTimedOut);
    EXPECT_EQ(result.FirstLine, "");
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    ASSERT_GT(child, 0);
    // The kill takes effect with some delay, so this polls for up to 200 times 10 ms, about two
    // seconds. That is far below the 30 seconds of the sleep, which therefore can't pass by ending
    // on its own.
    for (int i = 0; i < 200 && !Ended(child); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Ended(child));
}

} // namespace
} // namespace veltro::test
