#include "coders/IdCoderMIME.h"

TIdEncoderMIME::TIdEncoderMIME(Component* owner) : TIdEncoder3to4(owner) {
    SetCodingTable(GBase64CodeTable);
    SetFillChar('=');
}

TIdDecoderMIME::TIdDecoderMIME(Component* owner) : TIdDecoder4to3(owner) {
    SetCodingTable(GBase64CodeTable);
    SetFillChar('=');
}
