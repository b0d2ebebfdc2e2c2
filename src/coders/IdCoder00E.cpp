#include "coders/IdCoder00E.h"

#include <algorithm>

#include "net/IdException.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "platform/Format.h"

std::string TIdEncoder00E::EncodeStream(TIdStreamRandomAccess& source, int32_t maxBytes) {
    // The length character can only state 0 to 63 bytes: a longer line could not be decoded,
    // and cutting it short would lose the rest, so it is refused before anything is read.
    const int64_t count =
        std::min<int64_t>(source.TotalSize() - source.CurrentPosition(), maxBytes);
    RaiseIf<EIdException>(count > MaxLineBytes, Format(RSLineEncoderTooManyBytes, {count}));
    const int64_t before = source.CurrentPosition();
    std::string groups = TIdEncoder3to4::EncodeStream(source, maxBytes);
    const int64_t consumed = source.CurrentPosition() - before;
    return CodingTable()[static_cast<size_t>(consumed)] + groups;
}
