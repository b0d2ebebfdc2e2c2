// What a console program needs of its process: its arguments as the system gives them, its
// own file name and where its code lies (for the failure report), the console's code page
// and standard streams that pass bytes unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Splits a command line into arguments the Windows way: bytes 1 to 32 separate arguments
/// (runs of them count as one); a double quote starts a run, ended by the next double quote
/// or the end, in which separators belong to the argument, the quotes themselves removed;
/// no escape character; a pair of double quotes where an argument would begin is skipped like
/// a separator; the arguments end at the first one that comes out empty (or at a byte 0).
std::vector<std::string> SplitCommandLine(std::string_view line);

/// The program's arguments without its own name: argv on POSIX; on Windows the raw command
/// line (GetCommandLineA) split by SplitCommandLine.
std::vector<std::string> ProgramArguments(int argc, char** argv);

/// Prepares the standard streams: on Windows standard output and error write bytes as
/// given (binary mode: a CR LF stays CR LF); on POSIX a reader that went away (SIGPIPE) does
/// not end the program, its write simply fails.
void PrepareStandardStreams();

/// The program's file name without its folder ("veltro", "veltro.exe").
std::string ModuleFileName(const char* argv0);

/// The place of the code address within the program's image (its offset from the load
/// address), cut to 32 bits.
uint32_t ModuleOffset(const void* code);

/// The text converted from the system's ANSI code page to the console's (OEM) code page, as
/// a console shows it; unchanged where the system has no such pair (POSIX).
std::string AnsiToConsole(const std::string& text);
