#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Exception.h"
#include "support/TempDir.h"

namespace {

using veltro::test::TempDir;

std::string ReadAll(Stream& stream, int64_t count) {
    std::string text(static_cast<std::size_t>(count), '\0');
    text.resize(static_cast<std::size_t>(stream.Read(text.data(), count)));
    return text;
}

// The same read, write and seek checks for every kind of stream.
struct StreamKind {
    const char* name;
    std::function<std::unique_ptr<Stream>(const TempDir&)> create;
};

const StreamKind Kinds[] = {
    {"file",
     [](const TempDir& dir) {
         return std::make_unique<FileStream>(dir.File("s.bin"), FileMode::fmCreate);
     }},
    {"memory", [](const TempDir&) { return std::make_unique<MemoryStream>(); }},
    {"string", [](const TempDir&) { return std::make_unique<StringStream>(); }},
};

TEST(Streams, WriteSeekAndReadBack) {
    for (const auto& kind : Kinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        auto stream = kind.create(dir);
        EXPECT_EQ(stream->Write("hello world", 11), 11);
        EXPECT_EQ(stream->Position(), 11);
        EXPECT_EQ(stream->Size(), 11);
        EXPECT_EQ(stream->Position(), 11); // Size leaves the position alone

        EXPECT_EQ(stream->Seek(-5, SeekOrigin::End), 6);
        EXPECT_EQ(ReadAll(*stream, 100), "world");
        EXPECT_EQ(stream->Read(nullptr, 0), 0);
        EXPECT_EQ(ReadAll(*stream, 10), ""); // at the end

        stream->SetPosition(2);
        EXPECT_EQ(stream->Seek(3, SeekOrigin::Current), 5);
        stream->WriteBuffer("_", 1);
        stream->SetPosition(0);
        EXPECT_EQ(ReadAll(*stream, 100), "hello_world");

        stream->SetSize(5);
        EXPECT_EQ(stream->Size(), 5);
        stream->SetPosition(0);
        char buffer[6] = {};
        EXPECT_THROW(stream->ReadBuffer(buffer, 6), EReadError);
    }
}

TEST(Streams, ReadBufferFailsWithTheStreamReadError) {
    StringStream stream("abc");
    char buffer[4];
    try {
        stream.ReadBuffer(buffer, 4);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
}

TEST(Streams, CopyFromWholeSourceOrCount) {
    StringStream source("0123456789");
    source.SetPosition(7);
    MemoryStream whole;
    EXPECT_EQ(whole.CopyFrom(source, 0), 10); // 0: the whole source from its start
    EXPECT_EQ(std::string(whole.Memory().begin(), whole.Memory().end()), "0123456789");

    source.SetPosition(2);
    StringStream part;
    EXPECT_EQ(part.CopyFrom(source, 3), 3);
    EXPECT_EQ(part.DataString(), "234");
    EXPECT_THROW(part.CopyFrom(source, 100), EReadError);
}

TEST(Streams, MemoryStreamLoadsAndSaves) {
    TempDir dir;
    std::string content("bytes\0\xFF\r\n", 9);
    MemoryStream memory;
    memory.LoadFromFile(dir.WriteFile("in.bin", content));
    EXPECT_EQ(memory.Position(), 0);
    EXPECT_EQ(std::string(memory.Memory().begin(), memory.Memory().end()), content);

    StringStream target;
    memory.SaveToStream(target);
    EXPECT_EQ(target.DataString(), content);
    memory.Clear();
    EXPECT_EQ(memory.Size(), 0);
}

TEST(Streams, FileStreamCreatesTruncatesAndReopens) {
    TempDir dir;
    std::string name = dir.WriteFile("f.txt", "old content");
    {
        FileStream file(name, FileMode::fmCreate);
        EXPECT_EQ(file.Size(), 0);
        file.WriteBuffer("new", 3);
        EXPECT_EQ(file.FileName(), name);
    }
    EXPECT_EQ(TempDir::ReadFile(name), "new");
    FileStream reader(name, FileMode::fmOpenRead);
    EXPECT_EQ(ReadAll(reader, 10), "new");
}

TEST(Streams, FileStreamOpenFailures) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string fileName;
        FileMode mode;
        std::string expected;
    };
    const Case cases[] = {
        {"missing file", dir.File("none"), FileMode::fmOpenRead,
         "Cannot open file \"" + dir.File("none") + "\". No such file or directory"},
        {"empty name", "", FileMode::fmOpenRead,
         "Cannot open file \"\". No such file or directory"},
        {"directory", dir.Path(), FileMode::fmOpenRead,
         "Cannot open file \"" + dir.Path() + "\". Is a directory"},
        {"create in missing directory", dir.File("no/such"), FileMode::fmCreate,
         "Cannot create file \"" + dir.File("no/such") + "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FileStream file(c.fileName, c.mode);
            FAIL() << "no exception";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), c.expected);
            EXPECT_STREQ(e.ClassName(),
                         c.mode == FileMode::fmCreate ? "EFCreateError" : "EFOpenError");
        }
    }
}

TEST(Streams, FileReadErrorIsNotTakenForTheEnd) {
    // Reading the start of a process's own memory file fails with an I/O error.
    FileStream file("/proc/self/mem", FileMode::fmOpenRead);
    char buffer[16];
    try {
        file.Read(buffer, sizeof buffer);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
}

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    return ::getcwd(buffer.data(), buffer.size()) ? buffer.data() : "";
}

TEST(Streams, ExpandFileName) {
    std::string cwd = CurrentDirectory();
    std::string parent = cwd.substr(0, cwd.rfind('/'));
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {".", cwd},
        {"..", parent.empty() ? "/" : parent},
        {"body.txt", cwd + "/body.txt"},
        {"./a/../b.txt", cwd + "/b.txt"},
        {"/tmp/./x/../y", "/tmp/y"},
        {"/a//b", "/a/b"},
        {"/..", "/"},
        {"/", "/"},
        {"/a/b/", "/a/b/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpandFileName(c.name), c.expected);
    }
}

} // namespace
