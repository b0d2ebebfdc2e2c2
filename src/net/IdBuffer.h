// A growable first-in, first-out byte queue: bytes are appended at the back and taken from
// the front. Taking only moves a start index; the content is moved down to the start of the
// storage once the start index passes GrowthStep, or before an append.
//
// StorageLength and StartIndex follow those rules exactly, but the move down is bookkeeping
// only: the bytes stay where they are and the space before the front is reclaimed once it
// outgrows the content, so appends and takes cost amortised O(1) per byte even while the
// buffer holds hundreds of megabytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "protocols/IdGlobal.h"

class TIdStream;
class TIdBuffer;

using TIdBufferBytesRemoved = std::function<void(TIdBuffer* sender, int32_t byteCount)>;

class TIdBuffer {
public:
    static constexpr int32_t GrowthStep = 2048;

    TIdBuffer() = default;
    /// A buffer that reports every removal from its front.
    explicit TIdBuffer(TIdBufferBytesRemoved onBytesTaken)
        : FOnBytesTaken(std::move(onBytesTaken)) {}

    /// Appends all bytes; more than 2147483647 in all raises EIdTooMuchDataInBuffer.
    void AppendBytes(const TIdBytes& bytes);
    void AppendBytes(const uint8_t* bytes, int32_t count);
    /// Moves count bytes (-1: all) from the front into target, behind its end with append,
    /// else from its index 0 (a shorter target grows; a longer one keeps its length).
    void TakeBytes(TIdBytes& target, int32_t count = -1, bool append = false);
    /// Moves count bytes (-1: all) from the front and returns them as text.
    std::string TakeString(int32_t count = -1);
    /// Moves count bytes (-1: all) from the front into the stream.
    void TakeIntoStream(TIdStream& stream, int32_t count = -1);
    /// Offset from the front of the first occurrence at or after start, or -1.
    int32_t FindBytes(const TIdBytes& sequence, int32_t start = 0) const;
    int32_t FindText(std::string_view text, int32_t start = 0) const;
    /// Removes count bytes from the front.
    void DropFront(int32_t count);
    /// Moves the content to the start of the storage; may shrink spare room above GrowthStep.
    void CompactFront(bool mayShrink);
    /// Releases the storage.
    void MakeEmpty();

    int32_t ByteCount() const { return FByteCount; }
    /// Capacity: the content plus the spare room the growth and shrink rules leave.
    int32_t StorageLength() const { return FStorageLength; }
    /// Index of the front in the storage.
    int32_t StartIndex() const { return FStartIndex; }
    /// The bytes held, from the front (valid until the next change).
    const uint8_t* FrontData() const { return FStorage.data() + FHead; }

    /// Raises EIdNotEnoughDataInBuffer "Not enough data in buffer. (count/held)" when count
    /// is more than the buffer holds.
    void CheckCount(int32_t count) const;

private:
    int32_t Find(const uint8_t* sequence, std::size_t length, int32_t start) const;
    void ReclaimSpaceBeforeFront();

    // The bytes from index FHead to the end are the content; those before it were taken.
    TIdBytes FStorage;
    std::size_t FHead = 0;
    int32_t FStorageLength = 0;
    int32_t FStartIndex = 0;
    int32_t FByteCount = 0;
    TIdBufferBytesRemoved FOnBytesTaken;
};
