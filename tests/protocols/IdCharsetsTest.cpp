/*
 * Checks the table that maps charset numbers to names, and the lookup function in front of it.
 * Fixed number and name pairs guard against entries shifting, and a scan checks the form of every
 * name. The last test runs the generator script again and compares its output with the checked-in
 * table, so the registry data, the script and the table must change together.
 */
#include "protocols/IdCharsets.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "support/Process.h"
#include "support/TempDir.h"

namespace {

// Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that can't
// be opened gives empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace

TEST(CharsetNameTable, KeepsTheNumbersTheLibraryReliesOn) {
    // Aliases have numbers of their own: 1, 2, 3 and 11 all name ASCII. Adding or removing an
    // entry in the middle would shift the later numbers and fail here.
    struct Case {
        CharsetNumber Number;
        const char* Name;
    } cases[] = {
        {1, "US-ASCII"},       {2, "ANSI_X3.4-1968"},   {3, "iso-ir-6"},
        {11, "csASCII"},       {12, "ISO-10646-UTF-1"}, {61, "csEUCKR"},
        {62, "EUC-KR"},        {64, "ISO-2022-JP"},     {223, "ISO-8859-1"},
        {628, "KOI8-R"},       {695, "UTF-8"},          {777, "GB2312"},
        {779, "Big5"},         {780, "windows-1250"},   {781, "windows-1251"},
        {782, "windows-1252"}, {783, "windows-1253"},   {784, "windows-1254"},
        {785, "windows-1255"}, {786, "windows-1256"},   {787, "windows-1257"},
        {788, "windows-1258"}, {789, "TIS-620"},        {790, "HZ-GB-2312"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharsetNameOf(c.Number), c.Name) << c.Number;
    }
}

TEST(CharsetNameTable, HasOneRegistryNameForEveryNumberButZero) {
    // 791 entries cover the numbers 0 to 790. The assertion stops the test before an index could
    // miss the table.
    ASSERT_EQ(CharsetNameTable.size(), 791u);
    EXPECT_EQ(CharsetNameTable[0], "");
    for (std::size_t number = 1; number < CharsetNameTable.size(); ++number) {
        std::string_view name = CharsetNameTable[number];
        EXPECT_FALSE(name.empty()) << number;
        EXPECT_EQ(name.find_first_of(" \t\r\n\""), std::string_view::npos) << number;
    }
}

TEST(CharsetNameOf, GivesTheEmptyTextForZeroAndNumbersPastTheTable) {
    EXPECT_EQ(CharsetNameOf(0), "");
    // 791 is the first number past the end, so this tests the boundary itself.
    EXPECT_EQ(CharsetNameOf(791), "");
    EXPECT_EQ(CharsetNameOf(65535), "");
}

TEST(CharsetNameTable, IsWhatTheGeneratorMakesFromTheRegistry) {
    const std::string root = VELTRO_SOURCE_DIR;
    TempDir dir;
    std::string generated = dir.PathOf("names.inc");
    // The argument list begins with the program's own name, as argv does. Going through env finds
    // python3 on the PATH.
    ProcessResult run =
        RunProcess("/usr/bin/env", {"env", "python3", root + "/scripts/gen-charsets.py",
                                    root + "/scripts/data/iana-character-sets.csv", generated});
    // A failed run ends the test here and shows the script's error output, instead of a confusing
    // difference between files.
    ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(ReadFile(generated), ReadFile(root + "/src/protocols/IdCharsetNames.inc"));
}
