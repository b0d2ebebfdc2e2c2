#include "coders/IdCoder.h"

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
