#include "coders/IdCoder00E.h"

std::string TIdEncoder00E::EncodeStream(TIdStreamRandomAccess& source, int32_t maxBytes) {
    const int64_t before = source.CurrentPosition();
    std::string groups = TIdEncoder3to4::EncodeStream(source, maxBytes);
    const int64_t consumed = source.CurrentPosition() - before;
    return CodingTable()[static_cast<size_t>(consumed)] + groups;
}
