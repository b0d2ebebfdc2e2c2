#include "net/IdStream.h"

int32_t TIdStream::ReadNetInt32() {
    // An exact read: a stream that ends inside the four bytes fails instead of yielding a
    // value made partly of zeros.
    TIdBytes bytes;
    ReadBlock(bytes, 4, true);
    uint32_t value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                     (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    return static_cast<int32_t>(value);
}
