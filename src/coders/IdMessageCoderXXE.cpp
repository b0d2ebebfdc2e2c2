/*
 * Reuses the begin/lines/end form of the UUE base and swaps in another line encoder.
 */
#include "coders/IdMessageCoderXXE.h"

#include "coders/IdCoderXXE.h"

TIdMessageEncoderXXE::TIdMessageEncoderXXE(Component* owner) : TIdMessageEncoderUUEBase(owner) {
    SetEncoderClass(
        []() -> std::unique_ptr<TIdEncoder00E> { return std::make_unique<TIdEncoderXXE>(); });
}
