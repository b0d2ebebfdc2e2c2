/*
 * Binds the 3-to-4 engine to the Base64 alphabet and adds a vector path for full lines of the
 * standard length. SetInstructionSet rejects an unsupported set before storing it, so a failed
 * call leaves the earlier choice in force and EncodeLinesTo need not ask again. The text check
 * stands apart and decodes nothing.
 */
#include "coders/IdCoderMIME.h"

#include <algorithm>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "platform/Format.h"

TIdEncoderMIME::TIdEncoderMIME(Component* owner) : TIdEncoder3to4(owner) {
    SetCodingTable(GBase64CodeTable);
    SetFillChar('=');
}

void TIdEncoderMIME::SetInstructionSet(TBase64InstructionSet set) {
    const std::vector<TBase64InstructionSet> supported = SupportedBase64InstructionSets();
    RaiseIf<EIdException>(
        std::find(supported.begin(), supported.end(), set) == supported.end(),
        Format(RSBase64InstructionSetNotAvailable, {Base64InstructionSetName(set)}));
    FInstructionSet = set;
}

char* TIdEncoderMIME::EncodeLinesTo(const uint8_t* data, size_t count, size_t bytesPerLine,
                                    bool lengthPrefix, char* out) const {
    if (FInstructionSet == TBase64InstructionSet::isPortable || bytesPerLine != Base64LineBytes ||
        lengthPrefix) {
        return TIdEncoder3to4::EncodeLinesTo(data, count, bytesPerLine, lengthPrefix, out);
    }
    // For 130 bytes, two full lines (114 bytes) take the vector path and the last 16 bytes the
    // portable one; when nothing is left over, the second call writes nothing.
    const size_t fullLines = count / Base64LineBytes;
    out = EncodeBase64LinesVector(FInstructionSet, data, fullLines, out);
    const size_t done = fullLines * Base64LineBytes;
    return TIdEncoder3to4::EncodeLinesTo(data + done, count - done, bytesPerLine, false, out);
}

TIdDecoderMIME::TIdDecoderMIME(Component* owner) : TIdDecoder4to3(owner) {
    SetCodingTable(GBase64CodeTable);
    SetFillChar('=');
}

bool IsBase64Text(std::string_view text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    std::size_t padding = 0;
    // Stops at two, so a third "=" is left to the alphabet test and fails it.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const std::string_view alphabet(GBase64CodeTable);
    return std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding),
                       [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}
