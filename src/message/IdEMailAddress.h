// E-mail addresses: one address with an optional display name, and ordered lists of them
// (RFC 5322 section 3.4: name-addr, angle-addr, quoted names, comments and groups).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Collection.h"

class Component;

/// One address with an optional display name.
class TIdEMailAddressItem : public CollectionItem {
public:
    /// An empty item in the collection (none: an item that belongs to no list).
    explicit TIdEMailAddressItem(CollectionBase* collection = nullptr);

    /// Copies Address and Name from the source.
    void Assign(const TIdEMailAddressItem& source);

    /// The address itself (local part, "@", domain), without angle brackets.
    const std::string& Address() const { return FAddress; }
    void SetAddress(std::string value) { FAddress = std::move(value); }
    /// The display name, unquoted and unescaped.
    const std::string& Name() const { return FName; }
    void SetName(std::string value) { FName = std::move(value); }

    /// Name and address formatted as one address text: the name bare or quoted, the address
    /// in angle brackets when there is a name or its local part needs quoting.
    std::string Text() const;
    /// Parses one address text into Name and Address. An "@" outside the address after an
    /// angle-bracket address raises EIdEmailParseError "@ Outside address", keeping what was
    /// filled before it.
    void SetText(std::string_view value);

    /// The text before the last "@" of Address ("" without "@").
    std::string User() const;
    /// Replaces what comes before the first "@" of Address.
    void SetUser(const std::string& value);
    /// The text after the last "@" of Address ("" without "@").
    std::string Domain() const;
    /// Replaces what comes after the first "@" of Address.
    void SetDomain(const std::string& value);

    /// The address as written inside Text: "<>" for a name without address, the local part
    /// quoted when its first character outside the atom set is not a full stop.
    std::string FormattedAddress() const;

private:
    std::string FAddress;
    std::string FName;
};

/// An ordered list of addresses; an item that is destroyed leaves the list. A message's To,
/// Cc and Bcc lists are of this class.
///
/// \code{.cpp}
/// TIdEMailAddressList& to = message.Recipients();
/// to.SetListText("\"Doe, Bea\" <bea@example.org>, carl@example.org"); // two items
/// to.Add()->SetAddress("dora@example.org");
/// std::string header = to.ListText(); // the three, joined by ", "
/// \endcode
class TIdEMailAddressList : public Collection<TIdEMailAddressItem> {
public:
    /// An empty list; the owner (the message) is a reference only.
    explicit TIdEMailAddressList(Component* owner = nullptr) : FOwner(owner) {}

    Component* Owner() const { return FOwner; }
    /// Appends a new empty item and returns it.
    TIdEMailAddressItem* Add() { return Collection::Add(); }
    /// Replaces the items with copies of the source's items.
    void Assign(const TIdEMailAddressList& source);

    /// The Text of every item joined by ", ".
    std::string ListText() const;
    /// Empties the list and parses the text into items. Commas inside double quotes or
    /// parentheses do not split; a group name before ":" is dropped and ";" ends a group;
    /// entries that read back empty or as "<>" are dropped.
    void SetListText(std::string_view value);

private:
    void AddParsed(std::string_view text, bool dropEmpty);

    Component* FOwner;
};

/// The smallest 1-based position in text of a character of set, or 0.
int32_t FindFirstOf(std::string_view set, std::string_view text);
/// 1 when set is empty, 0 when text is empty; else the 1-based position of the first
/// character of text outside set, or 0.
int32_t FindFirstNotOf(std::string_view set, std::string_view text);
/// The text without the leading and trailing characters that belong to set.
std::string TrimAllOf(std::string_view set, std::string_view text);
