// Byte streams: the platform's file, memory and string streams that the stream
// adapter, the encoders and the message model read and write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class SeekOrigin { Begin, Current, End };

/// A sequential byte stream with a position and a size.
class Stream {
public:
    virtual ~Stream() = default;

    /// Reads up to count bytes into buffer; returns how many were read (0 only at the end).
    /// A failing read raises EReadError.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    /// Writes count bytes; returns how many were accepted. A failing write raises EWriteError.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    /// Moves the position and returns the new one.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    /// The size, found by seeking to the end; a stream that cannot seek raises. Readers of
    /// whole streams do not rely on it: they read until Read returns 0.
    virtual int64_t Size();
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }

    /// Reads exactly count bytes or raises EReadError "Stream read error".
    void ReadBuffer(void* buffer, int64_t count);
    /// Writes exactly count bytes or raises EWriteError "Stream write error".
    void WriteBuffer(const void* buffer, int64_t count);
    /// Copies count bytes (0: the whole source from its start, read to its end) from source;
    /// returns the count.
    int64_t CopyFrom(Stream& source, int64_t count);
    /// Copies what the source holds from its position to its end, reading until Read returns
    /// 0 (never by size, so pipes and /proc files copy whole); returns the count.
    int64_t CopyToEnd(Stream& source);
};

/// Writes the whole text or raises as WriteBuffer does.
void WriteText(Stream& stream, std::string_view text);

/// The handles of standard input, output and error.
inline constexpr int StandardInputHandle = 0;
inline constexpr int StandardOutputHandle = 1;
inline constexpr int StandardErrorHandle = 2;

/// The name a standard handle goes by in failure messages ("/dev/stdin"; "CONIN$" on
/// Windows).
std::string StandardHandleName(int handle);

/// Whether the handle is a terminal (a console on Windows).
bool IsTerminal(int handle);

/// A stream over an operating-system handle the program already has open (standard input,
/// standard error): it never closes the handle and never seeks. Failures raise with the name
/// given (made absolute, as a file name is) and the system's reason: "Cannot read file \"%s\". %s"
/// (EReadError), "Cannot write file \"%s\". %s" (EWriteError), "Cannot seek in file \"%s\". %s"
/// (EStreamError), each with the system's error number as its ErrorCode.
class HandleStream : public Stream {
public:
    /// name says what the handle is in failure messages, e.g. "/dev/stdin".
    HandleStream(int handle, std::string name);
    HandleStream(const HandleStream&) = delete;
    HandleStream& operator=(const HandleStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    /// Reports the position (the bytes read and written so far) and accepts a seek to it;
    /// any other seek raises.
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    /// Raises the seek failure: a stream that cannot seek cannot change its size.
    void SetSize(int64_t size) override;

    const std::string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }

protected:
    std::string FFileName;
    int FHandle;
    int64_t FPosition = 0;
};

enum class FileMode {
    fmOpenRead, ///< existing file, read only; others may read but not write
    fmCreate,   ///< new or truncated file, read and write
};

/// A stream over an operating-system file that it opens and closes, with HandleStream's reads,
/// writes and failure messages (naming the full path). A file that cannot seek (a pipe, a FIFO, a
/// terminal) still reports its position and accepts a seek to it.
class FileStream : public HandleStream {
public:
    /// Opens the file; raises EFOpenError (or EFCreateError for fmCreate) with the full path
    /// and the system's reason. A directory cannot be opened.
    FileStream(const std::string& fileName, FileMode mode);
    ~FileStream() override;

    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;

protected:
    /// Takes over a handle already open for writing; failures name fileName.
    FileStream(int handle, std::string fileName);

private:
    bool FSeekable = true;
};

/// A file written whole or not at all. The content goes into a new file beside the target
/// (same folder, a hidden name made from the target's), which Commit puts in the target's
/// place in one rename; destroyed without Commit, the new file is removed and the target stays
/// as it was (or absent). A replaced file keeps its permission bits; a symbolic link is
/// followed to the file it names. A target that exists and is not a regular file (a device, a
/// FIFO) cannot be replaced: it is written directly, as FileStream's fmCreate does. Failures
/// raise FileStream's exceptions, naming the target.
class ReplacingFileStream : public FileStream {
public:
    explicit ReplacingFileStream(const std::string& target);
    ~ReplacingFileStream() override;

    /// Flushes the new file to the disk and renames it over the target.
    void Commit();

private:
    struct Opened {
        int Handle;
        std::string Target;
        std::string Temporary;
    };
    static Opened Open(const std::string& target);
    ReplacingFileStream(Opened opened, const std::string& target);

    std::string FTarget;    // the file replaced, symbolic links followed
    std::string FTemporary; // the new file; empty when the target is written directly
    bool FCommitted = false;
};

/// A stream over bytes held in memory (a byte array or a text): reading, writing past the
/// end (which grows the content), seeking and resizing.
template <class Bytes> class InMemoryStream : public Stream {
public:
    InMemoryStream() = default;
    explicit InMemoryStream(Bytes data) : FData(std::move(data)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetSize(int64_t size) override;

protected:
    Bytes FData;
    int64_t FPosition = 0;
};

extern template class InMemoryStream<std::vector<uint8_t>>;
extern template class InMemoryStream<std::string>;

/// A stream over a growable byte array in memory.
class MemoryStream : public InMemoryStream<std::vector<uint8_t>> {
public:
    const std::vector<uint8_t>& Memory() const { return FData; }
    void Clear();
    void LoadFromStream(Stream& source);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(Stream& target) const;
};

/// A stream whose content is an 8-bit text.
class StringStream : public InMemoryStream<std::string> {
public:
    explicit StringStream(std::string text = {}) : InMemoryStream(std::move(text)) {}

    const std::string& DataString() const { return FData; }
};

/// The file name made absolute: a relative name joins the current directory and "." and ".."
/// are resolved in the text alone (no symbolic link is followed; the file need not exist).
/// The empty name stays empty.
std::string ExpandFileName(const std::string& fileName);
