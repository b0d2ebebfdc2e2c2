// The list of SASL mechanisms a client may use, and the mechanisms a server announces in its
// EHLO reply (RFC 4954 section 3: "AUTH" followed by the mechanism names).
#pragma once

#include <string>

#include "platform/Collection.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "smtp/IdSASL.h"

class TIdSASLEntries;

/// One entry of a mechanism list: a reference to a mechanism, not owned.
class TIdSASLListEntry : public CollectionItem {
public:
    explicit TIdSASLListEntry(TIdSASLEntries* entries);

    /// The mechanism, or none.
    TIdSASL* SASL() const { return FSASL; }
    /// Refers to the mechanism; when the list has an owner, the owner is told when the
    /// mechanism is destroyed (see TIdSASLEntries::RemoveMechanism).
    void SetSASL(TIdSASL* value);
    /// Refers to the same mechanism as the source.
    void Assign(const TIdSASLListEntry& source) { SetSASL(source.SASL()); }

private:
    TIdSASL* FSASL = nullptr;
};

/// An ordered list of mechanism references, owned by a component (the client) or by none.
class TIdSASLEntries : public Collection<TIdSASLListEntry> {
public:
    explicit TIdSASLEntries(Component* owner = nullptr) : FOwner(owner) {}

    /// The component whose property the list is; it should call RemoveMechanism from its
    /// Notification so that no entry outlives its mechanism.
    Component* Owner() const { return FOwner; }
    /// A new last entry referring to the mechanism.
    TIdSASLListEntry* Add(TIdSASL* sasl = nullptr);
    /// Deletes every entry that refers to the component, from the last entry to the first.
    void RemoveMechanism(const Component* component);

private:
    Component* FOwner;
};

/// The mechanism names of every line that starts with the keyword followed by a space or "="
/// (ignoring letter case), upper-cased, each once, in order of appearance: "AUTH LOGIN PLAIN"
/// and "AUTH=LOGIN" both give LOGIN; "AUTHX LOGIN" gives nothing.
StringList ListAuthMechanisms(const StringList& lines, const std::string& keyword);
