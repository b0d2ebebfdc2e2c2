/*
 * Checks the stream classes over files, memory, strings, pipes and open handles. One common script
 * of writes, seeks and reads runs against three kinds of stream; the other tests cover copying,
 * replacing a file only on commit, and the exact class, message and error code of failures.
 * Sources without a size, such as pipes, FIFOs and /proc files, are fed by writer threads or the
 * system, because loading must read on to the end instead of asking for a size. Linux devices such
 * as /dev/full and /dev/zero provoke conditions that are hard to create with plain files.
 */
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Exception.h"
#include "platform/StringList.h"
#include "support/TempDir.h"

namespace {

using veltro::test::TempDir;

// Makes a single Read of at most count bytes and cuts the text to the number received, so a short
// read gives a shorter text and not an error.
std::string ReadAll(Stream& stream, int64_t count) {
    std::string text(static_cast<std::size_t>(count), '\0');
    text.resize(static_cast<std::size_t>(stream.Read(text.data(), count)));
    return text;
}

// The same read, write and seek checks for every kind of stream.
struct StreamKind {
    const char* name;
    // Takes the folder because the file kind needs a place for its file; the other kinds ignore
    // it.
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
        // Declared before the stream, so the stream is closed before the folder goes.
        TempDir dir;
        auto stream = kind.create(dir);
        EXPECT_EQ(stream->Write("hello world", 11), 11);
        EXPECT_EQ(stream->Position(), 11);
        EXPECT_EQ(stream->Size(), 11);
        EXPECT_EQ(stream->Position(), 11); // Size leaves the position alone

        // Five back from the end of 11 bytes is position 6, the start of "world".
        EXPECT_EQ(stream->Seek(-5, SeekOrigin::End), 6);
        EXPECT_EQ(ReadAll(*stream, 100), "world");
        EXPECT_EQ(stream->Read(nullptr, 0), 0);
        EXPECT_EQ(ReadAll(*stream, 10), ""); // at the end

        stream->SetPosition(2);
        // Three on from position 2 is 5, the blank between the words, which the next write
        // overwrites without changing the length.
        EXPECT_EQ(stream->Seek(3, SeekOrigin::Current), 5);
        stream->WriteBuffer("_", 1);
        stream->SetPosition(0);
        EXPECT_EQ(ReadAll(*stream, 100), "hello_world");

        stream->SetSize(5);
        EXPECT_EQ(stream->Size(), 5);
        stream->SetPosition(0);
        // One byte more than the five left after SetSize, so ReadBuffer can't fill it and must
        // throw where Read would return a short count.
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
    // A position in the middle shows that a count of 0 rewinds the source first; copying from here
    // would give only 3 bytes.
    source.SetPosition(7);
    MemoryStream whole;
    EXPECT_EQ(whole.CopyFrom(source, 0), 10); // 0: the whole source from its start
    EXPECT_EQ(std::string(whole.Memory().begin(), whole.Memory().end()), "0123456789");

    source.SetPosition(2);
    StringStream part;
    EXPECT_EQ(part.CopyFrom(source, 3), 3);
    EXPECT_EQ(part.DataString(), "234");
    // The copy of three bytes left the source at position 5, so only five bytes remain for the 100
    // requested.
    EXPECT_THROW(part.CopyFrom(source, 100), EReadError);
}

TEST(Streams, MemoryStreamLoadsAndSaves) {
    TempDir dir;
    // The length is given because the content holds a zero byte, at which a plain literal would
    // end. The zero, the byte 0xFF and the line break show that nothing is treated as text.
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
    // Read only after the scope above has closed the writing stream.
    EXPECT_EQ(TempDir::ReadFile(name), "new");
    FileStream reader(name, FileMode::fmOpenRead);
    EXPECT_EQ(ReadAll(reader, 10), "new");
}

// The names in a folder, the hidden ones included.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    // The deleter closes the listing when the function returns.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    while (const dirent* entry = ::readdir(listing.get())) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
            names.emplace_back(entry->d_name);
        }
    }
    // readdir gives no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Streams, ReplacingFileStreamChangesTheTargetOnlyOnCommit) {
    struct Case {
        const char* name;
        const char* before; // nullptr: no target yet
        // Used only where a target exists beforehand. 0640 and 0604 are not what the common umask
        // gives a new file (0644), so a replacement that didn't take over the old permissions
        // would be noticed.
        mode_t mode;
        bool commit;
        const char* after; // nullptr: still no target
    } cases[] = {
        {"new file, committed", nullptr, 0, true, "new"},
        {"new file, abandoned", nullptr, 0, false, nullptr},
        {"existing file, committed", "old content", 0640, true, "new"},
        {"existing file, abandoned", "old content", 0604, false, "old content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.File("out.eml");
        if (c.before != nullptr) {
            dir.WriteFile("out.eml", c.before);
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        }
        {
            ReplacingFileStream file(target);
            file.WriteBuffer("new", 3);
            EXPECT_EQ(TempDir::ReadFile(target), c.before ? c.before : "");
            // While the stream is open, the new bytes sit in a second file in the same folder: two
            // names with an existing target, one without.
            EXPECT_EQ(FolderNames(dir.Path()).size(), c.before ? 2u : 1u);
            // Leaving the scope without Commit abandons the new content, so the two abandoned
            // cases depend on the destructor alone to clean up.
            if (c.commit) {
                file.Commit();
            }
        }
        if (c.after == nullptr) {
            EXPECT_TRUE(FolderNames(dir.Path()).empty());
            continue;
        }
        // Whether committed or abandoned, no working file may remain beside the target.
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"out.eml"});
        EXPECT_EQ(TempDir::ReadFile(target), c.after);
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        if (c.before != nullptr) {
            EXPECT_EQ(info.st_mode & 0777, c.mode);
        }
    }
}

TEST(Streams, ReplacingFileStreamFollowsLinksWritesDevicesAndNamesTheTargetInFailures) {
    TempDir dir;
    const std::string file = dir.WriteFile("real.eml", "old");
    const std::string link = dir.File("link.eml");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    {
        // Renaming a new file onto the link's own name would replace the link and leave real.eml
        // with the old text. The checks below need both: the link still a link, and the new
        // content in the file it points to.
        ReplacingFileStream stream(link);
        stream.WriteBuffer("new", 3);
        stream.Commit();
    }
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it and report the regular file.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(TempDir::ReadFile(file), "new");

    // A FIFO cannot be replaced: it gets the bytes directly.
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end must be open first, because opening a FIFO for writing waits for a reader.
    // O_NONBLOCK lets this open return at once although there is no writer yet, so one thread can
    // do both sides. The bytes stay in the pipe until the read below.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        ReplacingFileStream stream(fifo);
        stream.WriteBuffer("piped", 5);
        stream.Commit();
    }
    char received[16];
    const ssize_t count = ::read(reader, received, sizeof received);
    ::close(reader);
    ASSERT_GT(count, 0);
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(count)), "piped");
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // The folder "no" doesn't exist, so creation already fails in the constructor. The message
    // must give the name the caller asked for, not that of a working file.
    const std::string missing = dir.File("no/such.eml");
    try {
        ReplacingFileStream stream(missing);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + missing + "\". No such file or directory");
    }
}

TEST(Streams, FileStreamOpenFailures) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string fileName;
        FileMode mode;
        std::string expected;
        // The errno value behind the message, which the exception has to keep for its callers.
        int error;
    };
    const Case cases[] = {
        {"missing file", dir.File("none"), FileMode::fmOpenRead,
         "Cannot open file \"" + dir.File("none") + "\". No such file or directory", ENOENT},
        {"empty name", "", FileMode::fmOpenRead, "Cannot open file \"\". No such file or directory",
         ENOENT},
        {"directory", dir.Path(), FileMode::fmOpenRead,
         "Cannot open file \"" + dir.Path() + "\". Is a directory", EISDIR},
        {"create in missing directory", dir.File("no/such"), FileMode::fmCreate,
         "Cannot create file \"" + dir.File("no/such") + "\". No such file or directory", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FileStream file(c.fileName, c.mode);
            FAIL() << "no exception";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), c.expected);
            EXPECT_EQ(e.ErrorCode(), c.error);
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
        // Returning 0 here would look like an empty file to a caller, so the failure has to arrive
        // as an exception.
        file.Read(buffer, sizeof buffer);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Cannot read file \"/proc/self/mem\". Input/output error");
    }
}

// A pipe whose writer thread sends the content and then, unless told to keep it open, closes
// its end. The reading end is opened by name like any file.
class PipeWithWriter {
public:
    // With keepOpen the writing end stays open until the destructor, so a reader that waits for
    // the end of the data would hang. The thread is started last, because it uses the descriptors
    // set just before.
    explicit PipeWithWriter(std::string content, bool keepOpen = false) {
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::runtime_error("no pipe");
        }
        FReadEnd = ends[0];
        FWriteEnd = ends[1];
        // The content is moved into the lambda, so it lives as long as the thread does and not
        // just as long as the constructor's parameter.
        FWriter = std::thread([this, content = std::move(content), keepOpen] {
            for (std::size_t done = 0; done < content.size();) {
                // A write may accept only part of the data, so the loop goes on from the count
                // already written.
                const ssize_t n = ::write(FWriteEnd, content.data() + done, content.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            if (!keepOpen) {
                CloseWriteEnd();
            }
        });
    }
    ~PipeWithWriter() {
        // Joins before closing, since the thread may still be using the writing end. The join
        // waits for the whole content to be written, so a test must either read it or send no more
        // than the pipe holds.
        FWriter.join();
        CloseWriteEnd();
        ::close(FReadEnd);
    }

    // Opening this name gives the reader a descriptor of its own, so closing that one leaves
    // FReadEnd for the destructor.
    std::string Name() const { return "/dev/fd/" + std::to_string(FReadEnd); }

private:
    void CloseWriteEnd() {
        // Runs in the thread and again in the destructor; the -1 makes the second call do nothing,
        // which avoids closing a number that may by then belong to another file. The join keeps
        // the two calls from overlapping.
        if (FWriteEnd >= 0) {
            ::close(FWriteEnd);
            FWriteEnd = -1;
        }
    }

    int FReadEnd = -1;
    int FWriteEnd = -1;
    std::thread FWriter;
};

// More than a pipe holds at once, so the writer is still writing while the reader reads.
std::string LongText() {
    std::string text;
    // A Linux pipe holds 65536 bytes by default, so 300000 can't fit at once.
    for (int i = 0; text.size() < 300000; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    return text;
}

TEST(Streams, SourcesWithoutASizeAreReadToTheirEnd) {
    const std::string content = LongText();
    StringList expectedLines;
    // The expected lines go through SetText, so only the way of reading differs between the two
    // lists.
    expectedLines.SetText(content);
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each source runs a reader while its writer is still writing.
    const std::function<void(const std::function<void(const std::string&)>&)> sources[] = {
        [&](const auto& read) {
            PipeWithWriter pipe(content);
            read(pipe.Name());
        },
        [&](const auto& read) {
            // Opening a FIFO waits until the other side is opened too, so the writer needs its own
            // thread while this one reads.
            std::thread writer([&] {
                FileStream stream(fifo, FileMode::fmCreate);
                stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
            });
            read(fifo);
            writer.join();
        },
    };
    // Each source is run twice, with a fresh writer each time, because the data of a pipe is gone
    // once it has been read.
    for (const auto& source : sources) {
        source([&](const std::string& name) {
            StringList lines;
            lines.LoadFromFile(name);
            EXPECT_EQ(lines.Count(), expectedLines.Count()) << name;
            EXPECT_EQ(lines.Text(), expectedLines.Text()) << name;
        });
        source([&](const std::string& name) {
            MemoryStream memory;
            memory.LoadFromFile(name);
            EXPECT_EQ(std::string(memory.Memory().begin(), memory.Memory().end()), content) << name;
        });
    }
}

TEST(Streams, ProcFilesAreReadWholeThoughTheyClaimNoSize) {
    StringList lines;
    lines.LoadFromFile("/proc/self/status");
    ASSERT_GT(lines.Count(), 5);
    EXPECT_TRUE(lines[0].starts_with("Name:"));
}

TEST(Streams, TextEndsAtItsFirstZeroByteWithoutWaitingForTheEnd) {
    StringList lines;
    lines.LoadFromFile("/dev/zero"); // endless: the first byte ends it
    EXPECT_EQ(lines.Count(), 0);
    // A writer that never closes: the byte 0 ends the text all the same.
    PipeWithWriter pipe(std::string("one\r\ntwo\0rest", 12), true);
    // The text ends at the zero byte, and Text then closes the last line with a line break that
    // the source didn't have.
    lines.LoadFromFile(pipe.Name());
    EXPECT_EQ(lines.Text(), "one\r\ntwo\r\n");
}

TEST(Streams, FileFailuresCarryTheSystemsReason) {
    PipeWithWriter pipe("abc");
    const std::string pipeName = pipe.Name();
    FileStream piped(pipeName, FileMode::fmOpenRead);
    char buffer[8];
    // Leaves the pipe at position 2. A pipe can't report an offset, so the stream has to count the
    // bytes itself, which also lets it accept SetPosition(2) without a real seek.
    EXPECT_EQ(piped.Read(buffer, 2), 2);
    EXPECT_EQ(piped.Position(), 2);
    piped.SetPosition(2); // where it is: no seek needed
    FileStream full("/dev/full", FileMode::fmCreate);
    // A handle the program has open, here write-only, fails with the name it is given.
    const int fullHandle = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fullHandle, 0);
    // The second argument only labels the handle in messages: the failures below name /dev/stderr
    // although the handle belongs to /dev/full.
    HandleStream handle(fullHandle, "/dev/stderr");
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string className;
        std::string message;
        int error;
    };
    // Each action provokes one system error, and the table fixes the exception class, the text and
    // the errno together. The general EStreamError stands for seek and size failures, while
    // reading and writing have classes of their own.
    const Case cases[] = {
        {"seek in a pipe", [&] { piped.SetPosition(0); }, "EStreamError",
         "Cannot seek in file \"" + pipeName + "\". Illegal seek", ESPIPE},
        {"size of a pipe", [&] { piped.Size(); }, "EStreamError",
         "Cannot seek in file \"" + pipeName + "\". Illegal seek", ESPIPE},
        {"write to a full device", [&] { full.WriteBuffer("x", 1); }, "EWriteError",
         "Cannot write file \"/dev/full\". No space left on device", ENOSPC},
        {"handle: write to a full device", [&] { WriteText(handle, "x"); }, "EWriteError",
         "Cannot write file \"/dev/stderr\". No space left on device", ENOSPC},
        {"handle: read from a write-only handle", [&] { handle.Read(buffer, 1); }, "EReadError",
         "Cannot read file \"/dev/stderr\". Bad file descriptor", EBADF},
        {"handle: seek", [&] { handle.SetPosition(1); }, "EStreamError",
         "Cannot seek in file \"/dev/stderr\". Illegal seek", ESPIPE},
        {"handle: size", [&] { handle.SetSize(0); }, "EStreamError",
         "Cannot seek in file \"/dev/stderr\". Illegal seek", ESPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.action();
            // Records the failure without leaving the test, unlike FAIL, so the other cases still
            // run and the handle is closed at the end.
            ADD_FAILURE() << "no exception";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.ClassName(), c.className);
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ErrorCode(), c.error);
        }
    }
    ::close(fullHandle);
}

// Standard input and output as a pipe's two ends: the streams read and write them, count
// their positions, and leave the handles open.
TEST(Streams, HandleStreamReadsAndWritesAHandleItLeavesOpen) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        HandleStream writer(ends[1], "/dev/stdout");
        HandleStream reader(ends[0], "/dev/stdin");
        // Seven bytes fit easily in the pipe, so the same thread can write them first and read
        // them afterwards.
        WriteText(writer, "one\ntwo");
        EXPECT_EQ(writer.Position(), 7);
        EXPECT_EQ(ReadAll(reader, 4), "one\n");
        EXPECT_EQ(reader.Position(), 4);
        reader.SetPosition(4); // where it is: no seek needed
        // Asks for more than is left while the writing end is still open. Read must return the
        // three bytes it has; going on until it had ten would block forever.
        EXPECT_EQ(ReadAll(reader, 10), "two");
    }
    char c = 0;
    // Both streams are gone by now, so a byte passing through the raw descriptors proves that
    // neither of them was closed.
    EXPECT_EQ(::write(ends[1], "!", 1), 1);
    EXPECT_EQ(::read(ends[0], &c, 1), 1);
    EXPECT_EQ(c, '!');
    ::close(ends[0]);
    ::close(ends[1]);
}

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    return ::getcwd(buffer.data(), buffer.size()) ? buffer.data() : "";
}

TEST(Streams, ExpandFileName) {
    std::string cwd = CurrentDirectory();
    // For a current folder directly under the root, such as /a, the last slash is at 0 and nothing
    // remains before it, so the table expects the root itself.
    std::string parent = cwd.substr(0, cwd.rfind('/'));
    struct Case {
        std::string name;
        std::string expected;
    };
    // The names are resolved as text: in "./a/../b.txt" the folder a needn't exist. Going up from
    // the root stays at the root, doubled slashes become one, and a slash at the end is kept.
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
