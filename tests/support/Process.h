// Runs a program as a child process and collects what it wrote and how it ended.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    std::string Stdout;
    std::string Stderr;
    int ExitCode = -1;  ///< exit status, or -1 when the process did not exit normally
    int TermSignal = 0; ///< the signal that ended it, if any
};

/// Runs program with the arguments (argv[0] is the program), feeding stdinText to its
/// standard input and closing it; waits for the end.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& stdinText = {}, const std::string& workDir = {});
