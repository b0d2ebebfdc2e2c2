// Running a command of the user's through the system's shell and taking the first line it
// prints: how a program asks a keyring or a token helper for a secret.
#pragma once

#include <chrono>
#include <string>

/// How a command ended and the first line of its standard output.
struct TShellCommandResult {
    enum class TEnding { ceExited, ceSignalled, ceTimedOut };
    TEnding Ending = TEnding::ceExited;
    /// The exit status (ceExited) or the number of the signal that ended it (ceSignalled).
    int Status = 0;
    /// The first line of standard output without its line end (LF or CR LF); the rest of the
    /// output is read and dropped.
    std::string FirstLine;
};

/// Runs the command with "/bin/sh -c" ("cmd /c" on Windows, where no command ends by a
/// signal), its standard input from the null device, its standard output read here and its
/// standard error the program's own. A command still running (or still holding its output
/// open) after the time limit has its whole process group (job) killed and ends as
/// ceTimedOut. Raises EOSError when the command cannot be started.
TShellCommandResult RunShellCommand(const std::string& command, std::chrono::milliseconds limit);
