// A text part of a message.
#pragma once

#include "message/IdMessageParts.h"
#include "platform/StringList.h"

/// A part that holds lines of text.
class TIdText : public TIdMessagePart {
public:
    /// Creates the part in the collection, with a copy of body when one is given.
    explicit TIdText(CollectionBase* collection, const StringList* body = nullptr);

    /// Copies Headers, ExtraHeaders and Body from another text part.
    void Assign(const TIdText& source);

    StringList& Body() { return FBody; }
    const StringList& Body() const { return FBody; }
    void SetBody(const StringList& value) { FBody.Assign(value); }
    /// Stores the charset and writes it as the CHARSET parameter of the header content type.
    void SetCharSet(std::string value);
    /// Whether any body line holds a character of code 128 or more.
    bool HasEightBitText() const;

    /// The header content type without its parameters.
    std::string HeaderContentType() const override;
    /// Writes the value with the CHARSET parameter of the current header content type.
    void SetHeaderContentType(const std::string& value) override;
    TIdMessagePartType PartKind() const override { return TIdMessagePartType::mptText; }

private:
    StringList FBody;
};
