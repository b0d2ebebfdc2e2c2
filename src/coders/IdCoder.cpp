#include "coders/IdCoder.h"

#include <algorithm>
#include <limits>

#include "net/IdStreamVCL.h"

std::string TIdEncoder::EncodeText(const std::string& text) {
    TIdStringStream inner(text);
    TIdStreamVCL source(&inner, false);
    return EncodeStream(source, std::numeric_limits<int32_t>::max());
}

std::string TIdDecoder::DecodeText(std::string_view text) {
    TIdStringStream inner;
    TIdStreamVCL destination(&inner, false);
    DecodeToStream(text, destination);
    return inner.DataString();
}

namespace {

// Reads up to count bytes from the source's position into buffer (resized to count),
// repeating short reads until count bytes came or the source gives no more; returns how many
// came.
int32_t ReadUpTo(TIdStream& source, TIdBytes& buffer, int32_t count) {
    buffer.resize(static_cast<size_t>(count));
    int32_t done = 0;
    while (done < count) {
        const int32_t got = source.ReadBlock(buffer, count - done, false, done);
        if (got <= 0) {
            break;
        }
        done += got;
    }
    return done;
}

} // namespace

int64_t ReadInBlocks(TIdStream& source, int32_t blockSize,
                     const std::function<void(std::span<const uint8_t>)>& consume, int64_t limit) {
    TIdBytes block;
    int64_t total = 0;
    while (total < limit) {
        const auto wanted = static_cast<int32_t>(std::min<int64_t>(blockSize, limit - total));
        const int32_t got = ReadUpTo(source, block, wanted);
        consume(std::span<const uint8_t>(block.data(), static_cast<size_t>(got)));
        total += got;
        if (got < wanted) {
            break;
        }
    }
    return total;
}
