/*
 * Frames encoded lines between a begin line and an end line, with the line encoder made afresh for
 * each call by the factory the concrete class has set.
 */
#include "coders/IdMessageCoderUUE.h"

#include <string>

#include "coders/IdCoderUUE.h"

void TIdMessageEncoderUUEBase::EncodeToStream(TIdStreamRandomAccess& source,
                                              TIdStream& destination) {
    source.SeekTo(0);
    // Code 644 and name a.txt give "begin 644 a.txt"; the code is printed in decimal.
    destination.WriteRawText("begin " + std::to_string(PermissionCode()) + " " + Filename() +
                             "\r\n");
    const std::unique_ptr<TIdEncoder00E> encoder = FEncoderClass();
    EncodeLines(source, destination, *encoder, BytesPerLine, true);
    destination.WriteRawText(std::string(1, encoder->FillChar()) + "\r\nend\r\n");
}

TIdMessageEncoderUUE::TIdMessageEncoderUUE(Component* owner) : TIdMessageEncoderUUEBase(owner) {
    SetEncoderClass(
        []() -> std::unique_ptr<TIdEncoder00E> { return std::make_unique<TIdEncoderUUE>(); });
}
