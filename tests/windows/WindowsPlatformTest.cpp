// The Windows homes of the platform units, run under Wine (scripts/wine-run pins the locale:
// English, ANSI code page 1252, OEM code page 437).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ShellCommand.h"
#include "platform/Streams.h"
#include "protocols/IdCharsets.h"
#include "protocols/IdGlobalProtocols.h"
#include "support/Raises.h"
#include "support/TempDir.h"

using veltro::test::TempDir;

TEST(WindowsPlatform, MissingFileIsEFOpenErrorWithTheFullPathAndTheSystemsText) {
    TempDir folder;
    const std::string name = folder.Path() + "/missing.txt";
    try {
        FileStream file(name, FileMode::fmOpenRead);
        // Reached only if the constructor did not throw; an exception of another type fails the
        // test by itself.
        ADD_FAILURE() << "opened a missing file";
    } catch (const EFOpenError& failure) {
        EXPECT_EQ(failure.ErrorCode(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(failure.Message(), "Cannot open file \"" + ExpandFileName(name) + "\". " +
                                         SysErrorMessage(ERROR_FILE_NOT_FOUND));
        // Guards the comparison above, which would also pass if ExpandFileName returned the name
        // unchanged: a full Windows path has a drive, as in "C:\".
        EXPECT_NE(ExpandFileName(name).find(":\\"), std::string::npos) << ExpandFileName(name);
    }
}

TEST(WindowsPlatform, FileOpenForReadingLetsOthersReadButNotWrite) {
    TempDir folder;
    const std::string name = folder.WriteFile("body.txt", "line\r\n");
    FileStream reading(name, FileMode::fmOpenRead);
    // Both opens share reading and writing, so a refusal can only come from the share mode that
    // FileStream itself chose.
    HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    HANDLE writer = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Closed only if the open wrongly succeeded; otherwise the handle would keep the folder from
    // being removed.
    if (writer != INVALID_HANDLE_VALUE) {
        CloseHandle(writer);
    }
}

TEST(WindowsPlatform, FilesReadAndWriteBytesUnchangedAndReplaceWhole) {
    TempDir folder;
    const std::string name = folder.WriteFile("old.bin", "old content");
    // The literal has eight bytes; the length of 9 takes in its terminating NUL as well. The data
    // thus cover CR LF, a lone LF, 0x1A (end of file in Windows text mode), 0xFF and NUL, which a
    // text-mode or C-string path would alter or cut.
    const std::string bytes("a\r\nb\nc\x1a\xff", 9);
    {
        ReplacingFileStream file(name);
        WriteText(file, bytes);
        // Before Commit a reader must still see the old content, so the new bytes cannot have gone
        // straight into the file.
        EXPECT_EQ(TempDir::ReadFile(name), "old content");
        file.Commit();
    }
    EXPECT_EQ(TempDir::ReadFile(name), bytes);
    MemoryStream read;
    read.LoadFromFile(name);
    EXPECT_EQ(std::string(read.Memory().begin(), read.Memory().end()), bytes);
    EXPECT_EQ(RegularFileSize(name), 9);
    // A folder exists but is not a regular file, so it has no size at all instead of 0.
    EXPECT_FALSE(RegularFileSize(folder.Path()).has_value());
    EXPECT_EQ(ExtractFileName("C:\\mail\\report.pdf"), "report.pdf");
    // A drive without a backslash is valid on Windows, so the colon has to end the path part too.
    EXPECT_EQ(ExtractFileName("D:report.pdf"), "report.pdf");
}

TEST(WindowsPlatform, UserConfigFolderIsAppDataAndNoneWithoutIt) {
    char old[MAX_PATH + 1] = {};
    // The variable belongs to the whole process, so its value is saved here and put back at the
    // end. Length 0 is taken as not set, and the null pointer then removes it again.
    const DWORD oldLength = GetEnvironmentVariableA("APPDATA", old, sizeof old);
    ASSERT_TRUE(SetEnvironmentVariableA("APPDATA", "C:\\Users\\ana\\AppData\\Roaming"));
    EXPECT_EQ(UserConfigFolder(), "C:\\Users\\ana\\AppData\\Roaming");
    EXPECT_EQ(PathSeparator(), '\\');
    ASSERT_TRUE(SetEnvironmentVariableA("APPDATA", nullptr));
    EXPECT_EQ(UserConfigFolder(), "");
    SetEnvironmentVariableA("APPDATA", oldLength == 0 ? nullptr : old);
}

TEST(WindowsPlatform, SystemTextsHaveNoTrailingFullStopAndNeverComeOutEmpty) {
    for (int code : {2, 5, 10060, 10061, 0x7FFF0000}) {
        const std::string text = SysErrorMessage(code);
        // An assertion that stops the test, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_NE(text.back(), '\n') << text;
    }
    // A code without a system text falls back to its decimal number: 0x7FFF0000 is 2147418112.
    EXPECT_EQ(SysErrorMessage(0x7FFF0000), "System error 2147418112");
}

TEST(WindowsPlatform, FailureReportGoesToTheConsoleInTheOemCodePage) {
    // The expected bytes hold only for these two code pages, so another setup stops the test here
    // instead of failing on the text.
    ASSERT_EQ(GetACP(), 1252u);
    ASSERT_EQ(GetOEMCP(), 437u);
    // a umlaut and e acute: 0xE4 and 0xE9 in code page 1252, 0x84 and 0x82 in code page 437.
    EXPECT_EQ(AnsiToConsole("M\xe4rz caf\xe9\r\n"), "M\x84rz caf\x82\r\n");
}

TEST(WindowsPlatform, CharsetComesFromTheThreadLocalesLanguage) {
    // Depends on the English locale pinned for the run; another language may give another charset.
    EXPECT_EQ(CharsetNameOf(SystemDefaultCharset()), "ISO-8859-1");
}

TEST(WindowsPlatform, ModuleNameIsTheProgramsFileName) {
    // The expected name is that of the test executable, so renaming the build target breaks this
    // test.
    EXPECT_EQ(ModuleFileName(""), "veltro_windows_tests.exe");
}

TEST(WindowsPlatform, ShellCommandRunsThroughCmd) {
    const TShellCommandResult echoed =
        RunShellCommand("echo s3cret& echo second", std::chrono::seconds(20));
    EXPECT_EQ(echoed.Ending, TShellCommandResult::TEnding::ceExited);
    EXPECT_EQ(echoed.Status, 0);
    EXPECT_EQ(echoed.FirstLine, "s3cret");
    // A non-zero status still counts as a normal exit, and a command without output leaves the
    // first line empty.
    const TShellCommandResult failed = RunShellCommand("exit 3", std::chrono::seconds(20));
    EXPECT_EQ(failed.Ending, TShellCommandResult::TEnding::ceExited);
    EXPECT_EQ(failed.Status, 3);
    EXPECT_EQ(failed.FirstLine, "");
}
