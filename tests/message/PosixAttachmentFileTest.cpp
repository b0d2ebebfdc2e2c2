// What an attachment file does with what is POSIX's own: its paths (a backslash is part of a
// name), its system texts, file modes, TMPDIR, and the removal of a file that is open.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "net/IdExceptionCore.h"
#include "platform/Streams.h"
#include "support/TempDir.h"

namespace {

using veltro::test::TempDir;

TEST(AttachmentFile, SaveToFileCopiesWithThePermissionsAndRefusesAnExistingTarget) {
    TempDir dir;
    // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so finding
    // it on the copy shows that the permissions were carried over.
    const std::string source = dir.WriteFile("data.bin", "content");
    ::chmod(source.c_str(), 0640);
    TIdAttachmentFile file(nullptr, source);
    file.SaveToFile(dir.File("copy.bin"));
    EXPECT_EQ(TempDir::ReadFile(dir.File("copy.bin")), "content");
    struct stat copied {};
    ASSERT_EQ(::stat(dir.File("copy.bin").c_str(), &copied), 0);
    // The mask 07777 drops the file type bits of st_mode, which would otherwise make a regular
    // file differ from 0640.
    EXPECT_EQ(copied.st_mode & 07777, 0640u);
    try {
        // The first save has created the target, so the same call must now fail instead of
        // overwriting it.
        file.SaveToFile(dir.File("copy.bin"));
        FAIL() << "no exception";
    } catch (const EIdException& e) {
        EXPECT_EQ(e.Message(), "Error saving attachment.");
    }
}

TEST(AttachmentFile, TemporaryFileIsMadeInTheFolderTmpdirNames) {
    TempDir dir;
    const char* previous = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    {
        TIdAttachmentFile file(nullptr);
        file.OpenTempStream();
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(file.StoredPath().rfind(dir.Path() + "/veltro-attachment-", 0), 0u)
            << file.StoredPath();
    }
    if (previous != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

TEST(AttachmentFile, FileNameIsTheLastPathComponent) {
    struct Case {
        const char* path;
        const char* fileName;
    };
    // A trailing slash leaves an empty name, while the backslash path has no separator here and is
    // its own file name.
    const Case cases[] = {
        {"/home/user/report.pdf", "report.pdf"},
        {"dir/sub/report.pdf", "report.pdf"},
        {"report.pdf", "report.pdf"},
        {"", ""},
        {"dir/", ""},
        {"C:\\dir\\report.pdf", "C:\\dir\\report.pdf"},
    };
    for (const auto& c : cases) {
        TIdAttachmentFile file(nullptr, c.path);
        EXPECT_EQ(file.FileName(), c.fileName) << c.path;
        EXPECT_EQ(file.StoredPath(), c.path);
        EXPECT_FALSE(file.IsTempFile());
    }
}

TEST(AttachmentFile, MissingFileFailsOnlyWhenRead) {
    TempDir dir;
    const std::string path = dir.File("missing.bin");
    TIdAttachmentFile file(nullptr, path);
    // The constructor has already accepted the missing path, so the error belongs to opening it
    // and carries the system's text.
    try {
        file.OpenReadStream();
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + path + "\". No such file or directory");
    }
    TIdAttachmentFile unnamed(nullptr, "");
    EXPECT_THROW(unnamed.OpenReadStream(), EFOpenError);
}

TEST(AttachmentFile, BlockedTemporaryFileRaisesWhenTheMessageAsks) {
    TIdMessage message;
    auto* file = message.MessageParts().Add<TIdAttachmentFile>();
    file->OpenTempStream();
    // POSIX lets an open file be unlinked, so the stream stays usable and the loss shows only when
    // CloseTempStream looks for the file.
    std::filesystem::remove(file->StoredPath());
    file->CloseTempStream();
    EXPECT_TRUE(file->Blocked());

    // Until now the closing call merely recorded the block, and with this setting the same steps
    // must throw.
    message.SetExceptionOnBlockedAttachments(true);
    file->OpenTempStream();
    std::filesystem::remove(file->StoredPath());
    try {
        file->CloseTempStream();
        FAIL() << "no exception";
    } catch (const EIdMessageCannotLoad& e) {
        EXPECT_EQ(e.Message(), "Attachment " + file->StoredPath() + " is blocked.");
    }
}

} // namespace
