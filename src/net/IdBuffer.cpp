/*
 * Bytes enter at the back of one vector and leave through DropFront, which the Take methods call
 * after copying the data out. Two positions describe the front: FHead is where the content really
 * starts in the vector, while FStartIndex and FStorageLength are reported figures that follow the
 * growth and shrink rules. CompactFront resets FStartIndex at once but moves bytes only when that
 * is cheap, so FHead can stay above 0 while FStartIndex is 0. Reading the content therefore has to
 * go through FrontData.
 */
#include "net/IdBuffer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStream.h"

namespace {

// Below this much spare capacity a drained storage is not worth reallocating.
constexpr std::size_t KeepCapacity = 64 * 1024;

// std::less gives a total order even for pointers into unrelated arrays, where a plain < has no
// specified result.
bool PointsInto(const TIdBytes& storage, const uint8_t* p) {
    std::less<const uint8_t*> before;
    return !storage.empty() && !before(p, storage.data()) &&
           before(p, storage.data() + storage.size());
}

} // namespace

void TIdBuffer::AppendBytes(const TIdBytes& bytes) {
    // Tested before the cast below, which would turn a larger size into a wrong count.
    RaiseIf<EIdTooMuchDataInBuffer>(bytes.size() > static_cast<std::size_t>(INT32_MAX),
                                    RSTooMuchDataInBuffer);
    AppendBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TIdBuffer::AppendBytes(const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        return;
    }
    // The sum is made in 64 bits because two int32_t values could overflow before the comparison.
    RaiseIf<EIdTooMuchDataInBuffer>(int64_t{FByteCount} + count > INT32_MAX, RSTooMuchDataInBuffer);
    if (FByteCount == 0) {
        // An empty buffer holds no storage, so the bytes cannot be its own.
        FStorage.assign(bytes, bytes + count);
        FHead = 0;
        FStartIndex = 0;
        FByteCount = count;
        FStorageLength = count;
        return;
    }
    CompactFront(false);
    int32_t storageLength = FStorageLength;
    // Spare room is counted, not measured from the vector. With 3000 held and a length of 3000,
    // appending 100 gives 3000 + 100 + 2048 = 5148; a further 2000 fits in the 2048 spare and
    // leaves 5148.
    if (int64_t{FStorageLength} - FByteCount < count) {
        storageLength = static_cast<int32_t>(
            std::min<int64_t>(int64_t{FByteCount} + count + GrowthStep, INT32_MAX));
    }
    if (PointsInto(FStorage, bytes)) {
        TIdBytes copy(bytes, bytes + count);
        FStorage.insert(FStorage.end(), copy.begin(), copy.end());
    } else {
        FStorage.insert(FStorage.end(), bytes, bytes + count);
    }
    FStorageLength = storageLength;
    FByteCount += count;
}

void TIdBuffer::CheckCount(int32_t count) const {
    if (count > FByteCount) {
        throw EIdNotEnoughDataInBuffer(std::string(RSNotEnoughDataInBuffer) +
                                       Format(RSNotEnoughDataInBufferCounts, {count, FByteCount}));
    }
}

void TIdBuffer::TakeBytes(TIdBytes& target, int32_t count, bool append) {
    if (count == -1) {
        count = FByteCount;
    }
    if (count < 1) {
        return;
    }
    CheckCount(count);
    if (append) {
        target.insert(target.end(), FrontData(), FrontData() + count);
    } else {
        if (target.size() < static_cast<std::size_t>(count)) {
            target.resize(static_cast<std::size_t>(count));
        }
        std::memcpy(target.data(), FrontData(), static_cast<std::size_t>(count));
    }
    // Comes last, since it may move or release the storage that FrontData points into.
    DropFront(count);
}

std::string TIdBuffer::TakeString(int32_t count) {
    if (count == -1) {
        count = FByteCount;
    }
    if (count <= 0) {
        return {};
    }
    CheckCount(count);
    std::string text(reinterpret_cast<const char*>(FrontData()), static_cast<std::size_t>(count));
    DropFront(count);
    return text;
}

void TIdBuffer::TakeIntoStream(TIdStream& stream, int32_t count) {
    if (count == -1) {
        count = FByteCount;
    }
    // Runs before the count is tested, so even a call that takes nothing compacts the buffer.
    CompactFront(true);
    if (count < 1) {
        return;
    }
    CheckCount(count);
    TIdBytes bytes(FrontData(), FrontData() + count);
    // The bytes are dropped only after the write returns; if it throws, they are still held.
    stream.WriteBlock(bytes, count);
    DropFront(count);
}

int32_t TIdBuffer::Find(const uint8_t* sequence, std::size_t length, int32_t start) const {
    // Answered before the range check, which has no valid start for an empty buffer (0 to -1).
    if (FByteCount == 0) {
        return -1;
    }
    RaiseIf<EIdException>(length == 0, RSBufferMissingTerminator);
    RaiseIfOutside<EIdException>(start, 0, FByteCount - 1, RSBufferInvalidStartPos);
    std::string_view content(reinterpret_cast<const char*>(FrontData()),
                             static_cast<std::size_t>(FByteCount));
    std::size_t found =
        content.find(std::string_view(reinterpret_cast<const char*>(sequence), length),
                     static_cast<std::size_t>(start));
    return found == std::string_view::npos ? -1 : static_cast<int32_t>(found);
}

int32_t TIdBuffer::FindBytes(const TIdBytes& sequence, int32_t start) const {
    return Find(sequence.data(), sequence.size(), start);
}

int32_t TIdBuffer::FindText(std::string_view text, int32_t start) const {
    return Find(reinterpret_cast<const uint8_t*>(text.data()), text.size(), start);
}

void TIdBuffer::DropFront(int32_t count) {
    if (count < 0) {
        return;
    }
    // The notification reports the bytes that actually left, never more than were held.
    int32_t removed = std::min(count, FByteCount);
    // With 5000 held and a length of 5000, dropping 2000 only advances the start. Dropping 100
    // more makes it 2100, above 2048, so it returns to 0 and the length becomes 2900 + 2048 =
    // 4948. FHead stays at 2100, as 2900 bytes remain.
    if (count < FByteCount) {
        FStartIndex += count;
        FHead += static_cast<std::size_t>(count);
        FByteCount -= count;
        if (FStartIndex > GrowthStep) {
            CompactFront(true);
        }
    } else {
        MakeEmpty();
    }
    // Called once the counters are up to date, so the handler sees the buffer without the removed
    // bytes. Dropping 0 bytes also reports, with 0; a negative count does not.
    if (FOnBytesTaken) {
        FOnBytesTaken(this, removed);
    }
}

void TIdBuffer::CompactFront(bool mayShrink) {
    if (FStartIndex == 0) {
        return;
    }
    FStartIndex = 0;
    ReclaimSpaceBeforeFront();
    if (mayShrink && FStorageLength - FByteCount > GrowthStep) {
        FStorageLength = FByteCount + GrowthStep;
    }
}

void TIdBuffer::ReclaimSpaceBeforeFront() {
    // Moving the content costs no more than the bytes taken since the last move, which keeps
    // the cost per byte constant however the buffer is filled and drained.
    if (FHead <= static_cast<std::size_t>(FByteCount)) {
        return;
    }
    // erase keeps the capacity, so a vector far too large is replaced by a fitted copy. With 10000
    // bytes held the limit is 40000 + 65536 = 105536.
    if (FStorage.capacity() > 4 * static_cast<std::size_t>(FByteCount) + KeepCapacity) {
        TIdBytes(FStorage.begin() + static_cast<std::ptrdiff_t>(FHead), FStorage.end())
            .swap(FStorage);
    } else {
        FStorage.erase(FStorage.begin(), FStorage.begin() + static_cast<std::ptrdiff_t>(FHead));
    }
    FHead = 0;
}

void TIdBuffer::MakeEmpty() {
    // Swapping with a temporary gives the memory back; clear would keep the capacity.
    TIdBytes().swap(FStorage);
    FHead = 0;
    FStartIndex = 0;
    FByteCount = 0;
    FStorageLength = 0;
}
