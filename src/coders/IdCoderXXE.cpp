/*
 * Sets the table first, because the fill is read from it.
 */
#include "coders/IdCoderXXE.h"

TIdEncoderXXE::TIdEncoderXXE(Component* owner) : TIdEncoder00E(owner) {
    SetCodingTable(GXXECodeTable);
    SetFillChar(CodingTable()[0]);
}
