// The list of SASL mechanisms a client may use, and the mechanisms a server announces in its
// EHLO reply (RFC 4954 section 3: "AUTH" followed by the mechanism names).
#pragma once

#include <string>

#include "platform/Collection.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "smtp/IdSASL.h"

class TIdSASLEntries;
class TIdTCPConnection;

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
    /// Authenticates with the mechanisms of this list that the server offers (the "AUTH"
    /// capability lines), candidates taken from the last entry to the first (RFC 4954
    /// section 4): command, a space and the mechanism name; each continuation reply's text is
    /// the Base64 challenge, answered with the mechanism's Base64 response on one line. True
    /// once a final code arrives (after the mechanism's FinishExchange); false when nothing is
    /// offered or the server refuses the first candidate's command (no further one is tried).
    /// A response answered with a code that is neither final nor continuation raises the
    /// connection's reply error. A challenge that is not Base64, longer than 12288
    /// characters, the 16th of one exchange, or refused by the mechanism cancels the exchange
    /// with "*" and raises (EIdSASLChallengeError or the mechanism's own failure).
    bool RunSASLExchange(const std::string& command, const StringList& finalCodes,
                         const StringList& continueCodes, TIdTCPConnection& connection,
                         const StringList& capabilities);

private:
    /// The mechanism of the last entry whose name the capability lines offer, or none.
    TIdSASL* LastOfferedMechanism(const StringList& capabilities) const;

private:
    Component* FOwner;
};

/// The mechanism names of every line that starts with the keyword followed by a space or "="
/// (ignoring letter case), upper-cased, each once, in order of appearance: "AUTH LOGIN PLAIN"
/// and "AUTH=LOGIN" both give LOGIN; "AUTHX LOGIN" gives nothing.
StringList ListAuthMechanisms(const StringList& lines, const std::string& keyword);
