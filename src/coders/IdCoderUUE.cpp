/*
 * Builds the 64-character table in index order, then takes the fill from its index 0.
 */
#include "coders/IdCoderUUE.h"

namespace {
std::string UUECodeTable() {
    std::string table = "`";
    for (char c = 0x21; c <= 0x5F; ++c) {
        table += c;
    }
    return table;
}
} // namespace

TIdEncoderUUE::TIdEncoderUUE(Component* owner) : TIdEncoder00E(owner) {
    SetCodingTable(UUECodeTable());
    SetFillChar(CodingTable()[0]);
}
