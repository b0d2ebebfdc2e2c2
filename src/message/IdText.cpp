/*
 * Keeps the charset in step with the header content type: each setter rewrites the other's half
 * from what is stored.
 */
#include "message/IdText.h"

#include <algorithm>

TIdText::TIdText(CollectionBase* collection, const StringList* body)
    : TIdMessagePart(collection, DescendantTag{}) {
    if (body != nullptr) {
        FBody.Assign(*body);
    }
}

void TIdText::Assign(const TIdText& source) {
    AssignHeaders(source);
    FBody.Assign(source.FBody);
}

void TIdText::SetCharSet(std::string value) {
    // The virtual getter strips the old parameters, so CHARSET does not pile up; the base setter
    // is named because the override would add the old charset again.
    TIdMessagePart::SetHeaderContentType(HeaderContentType() + "; CHARSET=\"" + value + "\"");
    TIdMessagePart::SetCharSet(std::move(value));
}

bool TIdText::HasEightBitText() const {
    return std::any_of(FBody.begin(), FBody.end(), [](const std::string& line) {
        // Where char is signed, byte 233 would compare as -23 without the cast.
        return std::any_of(line.begin(), line.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 128; });
    });
}

std::string TIdText::HeaderContentType() const {
    std::string value = TIdMessagePart::HeaderContentType();
    return value.substr(0, value.find(';'));
}

void TIdText::SetHeaderContentType(const std::string& value) {
    // Must be read before the next line overwrites it.
    std::string charSet = HeaderParameterValue(TIdMessagePart::HeaderContentType(), "CHARSET");
    TIdMessagePart::SetHeaderContentType(value + "; CHARSET=\"" + charSet + "\"");
}
