// A file that cannot be opened, as POSIX names it: the full path from the current folder and
// the system's text of the reason.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Streams.h"
#include "platform/StringList.h"
#include "support/TempDir.h"

namespace {

using veltro::test::TempDir;

std::vector<std::string> Lines(const StringList& list) {
    return std::vector<std::string>(list.begin(), list.end());
}

std::string CurrentDirectory() {
    // getcwd returns null if the path and its terminating zero don't fit in these 4096 bytes.
    std::vector<char> buffer(4096);
    return ::getcwd(buffer.data(), buffer.size()) ? buffer.data() : "";
}

TEST(StringList, LoadFromFileThatCannotBeOpenedNamesTheFullPathAndReason) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string fileName;
        std::string expected;
    };
    // The expected text is built from the absolute path even where the file name given is
    // relative, so the message must expand the name against the current folder. The directory case
    // is a separate path to failure: POSIX allows a directory to be opened for reading, and only
    // reading from it fails.
    const Case cases[] = {
        {"missing, absolute", dir.File("missing.txt"),
         "Cannot open file \"" + dir.File("missing.txt") + "\". No such file or directory"},
        {"missing, relative", "veltro-no-such-file.txt",
         "Cannot open file \"" + CurrentDirectory() +
             "/veltro-no-such-file.txt\". No such file or directory"},
        {"directory", dir.Path(), "Cannot open file \"" + dir.Path() + "\". Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with one line so that the check after the failed load can tell an untouched list
        // from a cleared one.
        StringList list{"kept"};
        try {
            list.LoadFromFile(c.fileName);
            // FAIL returns from the whole test, so the remaining cases are not run.
            FAIL() << "no exception";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), c.expected);
            EXPECT_STREQ(e.ClassName(), "EFOpenError");
        }
        EXPECT_EQ(Lines(list), std::vector<std::string>{"kept"});
    }
}

} // namespace
