/*
 * Builds exact reads, exact writes and copies on the virtual Read, Write and Seek, and implements
 * those three for content held in memory. Copies pass through a buffer of at most 64 KiB, so
 * memory use does not grow with the source. In-memory streams share one position between reading
 * and writing, so content just written must be sought back to before it can be read.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"

namespace {

constexpr const char* RSReadError = "Stream read error";
constexpr const char* RSWriteError = "Stream write error";
constexpr int64_t CopyChunkSize = 64 * 1024;

// The result is held at 0 from below but not limited by the size: with size 10, an offset of -15
// from the end gives 0 and +5 gives 15.
int64_t SeekWithin(int64_t position, int64_t size, int64_t offset, SeekOrigin origin) {
    int64_t base = origin == SeekOrigin::Begin     ? 0
                   : origin == SeekOrigin::Current ? position
                                                   : size;
    return std::max<int64_t>(0, base + offset);
}

} // namespace

int64_t Stream::Size() {
    int64_t position = Position();
    int64_t size = Seek(0, SeekOrigin::End);
    // Measuring moved the position, so it is put back for the next read or write.
    Seek(position, SeekOrigin::Begin);
    return size;
}

void Stream::ReadBuffer(void* buffer, int64_t count) {
    auto* target = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // A short read is normal, for instance from a pipe, so the loop asks again for the rest;
        // bytes already stored stay in the buffer if it then raises.
        int64_t n = Read(target, count);
        if (n <= 0) {
            throw EReadError(RSReadError);
        }
        target += n;
        count -= n;
    }
}

void Stream::WriteBuffer(const void* buffer, int64_t count) {
    // Unlike ReadBuffer this does not retry: a partial write counts as a failure.
    if (count > 0 && Write(buffer, count) != count) {
        throw EWriteError(RSWriteError);
    }
}

int64_t Stream::CopyFrom(Stream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        return CopyToEnd(source);
    }
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(count, CopyChunkSize)));
    int64_t left = count;
    while (left > 0) {
        // Copying 150000 bytes takes chunks of 65536, 65536 and 18928; if the source ends early,
        // the chunks before that are already written.
        int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

int64_t Stream::CopyToEnd(Stream& source) {
    std::vector<uint8_t> chunk(static_cast<std::size_t>(CopyChunkSize));
    int64_t total = 0;
    for (int64_t n; (n = source.Read(chunk.data(), CopyChunkSize)) > 0; total += n) {
        WriteBuffer(chunk.data(), n);
    }
    return total;
}

void WriteText(Stream& stream, std::string_view text) {
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

template <class Bytes> int64_t InMemoryStream<Bytes>::Read(void* buffer, int64_t count) {
    // A position beyond the end makes this negative, which reads as the end of the stream.
    int64_t n = std::min(count, static_cast<int64_t>(FData.size()) - FPosition);
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

template <class Bytes> int64_t InMemoryStream<Bytes>::Write(const void* buffer, int64_t count) {
    if (count <= 0) {
        return 0;
    }
    auto end = static_cast<std::size_t>(FPosition + count);
    // Grows only, so overwriting the middle keeps the tail. Writing 2 bytes at position 15 of 10
    // bytes gives size 17, with bytes 10 to 14 zero.
    if (end > FData.size()) {
        FData.resize(end);
    }
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

template <class Bytes> int64_t InMemoryStream<Bytes>::Seek(int64_t offset, SeekOrigin origin) {
    FPosition = SeekWithin(FPosition, static_cast<int64_t>(FData.size()), offset, origin);
    return FPosition;
}

template <class Bytes> void InMemoryStream<Bytes>::SetSize(int64_t size) {
    FData.resize(static_cast<std::size_t>(std::max<int64_t>(size, 0)));
    FPosition = std::min<int64_t>(FPosition, static_cast<int64_t>(FData.size()));
}

// The template's bodies are visible only here, so a further Bytes type needs its own instantiation
// line.
template class InMemoryStream<std::vector<uint8_t>>;
template class InMemoryStream<std::string>;

void MemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void MemoryStream::LoadFromStream(Stream& source) {
    // Rewinding comes before Clear, so a source that refuses the seek leaves the old content in
    // place.
    source.SetPosition(0);
    Clear();
    CopyToEnd(source);
    FPosition = 0;
}

void MemoryStream::LoadFromFile(const std::string& fileName) {
    FileStream file(fileName, FileMode::fmOpenRead);
    LoadFromStream(file);
}

void MemoryStream::SaveToStream(Stream& target) const {
    target.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}
