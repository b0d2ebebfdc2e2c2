#include "smtp/IdSASLCollection.h"

#include <algorithm>
#include <functional>

#include "coders/IdCoderMIME.h"
#include "net/IdTCPConnection.h"
#include "protocols/IdGlobal.h"

TIdSASLListEntry::TIdSASLListEntry(TIdSASLEntries* entries) : CollectionItem(entries) {}

void TIdSASLListEntry::SetSASL(TIdSASL* value) {
    FSASL = value;
    // The constructor admits no other collection than a TIdSASLEntries.
    const auto* entries = static_cast<const TIdSASLEntries*>(Collection());
    if (value != nullptr && entries != nullptr && entries->Owner() != nullptr) {
        value->FreeNotification(entries->Owner());
    }
}

TIdSASLListEntry* TIdSASLEntries::Add(TIdSASL* sasl) {
    auto* entry = new TIdSASLListEntry(this);
    entry->SetSASL(sasl);
    return entry;
}

void TIdSASLEntries::RemoveMechanism(const Component* component) {
    for (int i = Count() - 1; i >= 0; --i) {
        if (Items(i)->SASL() == component) {
            Delete(i);
        }
    }
}

namespace {

/// Adds the names of the rest of an AUTH line: "=" counts as a space between names.
void AddMechanismNames(std::string rest, StringList& names) {
    std::replace(rest.begin(), rest.end(), '=', ' ');
    while (!rest.empty()) {
        std::string name = CutAtDelimiter(rest, " ");
        if (!name.empty() && names.IndexOf(name) < 0) {
            names.Add(name);
        }
    }
}

} // namespace

StringList ListAuthMechanisms(const StringList& lines, const std::string& keyword) {
    StringList names;
    for (const std::string& line : lines) {
        const std::string upper = UpperCaseAscii(line);
        const std::string head = upper.substr(0, keyword.size() + 1);
        if (TextEqualsNoCase(head, keyword + " ") || TextEqualsNoCase(head, keyword + "=")) {
            AddMechanismNames(upper.substr(keyword.size()), names);
        }
    }
    return names;
}

namespace {

/// Whether the code of the connection's latest reply is one of the codes (compared exactly).
bool LastCodeIn(TIdTCPConnection& connection, const StringList& codes) {
    const std::string& code = connection.LastReply().Code();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

/// Answers the challenge of the latest continuation reply with the mechanism's response; a
/// reply to it that is neither final nor a continuation raises the reply error.
void AnswerChallenge(TIdTCPConnection& connection, const StringList& finalCodes,
                     const StringList& continueCodes,
                     const std::function<std::string(const std::string&)>& respond) {
    const std::string challenge = TIdDecoder::DecodeTextWith<TIdDecoderMIME>(
        TrimRightText(connection.LastReply().Text().Text()));
    connection.SendCommand(TIdEncoder::EncodeTextWith<TIdEncoderMIME>(respond(challenge)),
                           int16_t{-1});
    if (!LastCodeIn(connection, finalCodes) && !LastCodeIn(connection, continueCodes)) {
        connection.RaiseLastReplyError();
    }
}

} // namespace

TIdSASL* TIdSASLEntries::LastOfferedMechanism(const StringList& capabilities) const {
    const StringList offered = ListAuthMechanisms(capabilities, "AUTH");
    for (int i = Count() - 1; i >= 0; --i) {
        TIdSASL* mechanism = Items(i)->SASL();
        if (mechanism != nullptr && offered.IndexOf(mechanism->MechanismName()) >= 0) {
            return mechanism;
        }
    }
    return nullptr;
}

bool TIdSASLEntries::RunSASLExchange(const std::string& command, const StringList& finalCodes,
                                     const StringList& continueCodes, TIdTCPConnection& connection,
                                     const StringList& capabilities) {
    // The candidates are the offered mechanisms from the last entry to the first, but only
    // the first of them is ever tried: a refusal of its command ends the exchange, and a
    // refusal of one of its responses raises.
    TIdSASL* mechanism = LastOfferedMechanism(capabilities);
    if (mechanism == nullptr) {
        return false;
    }
    connection.SendCommand(command + " " + mechanism->MechanismName(), int16_t{-1});
    if (LastCodeIn(connection, finalCodes)) {
        return true;
    }
    if (!LastCodeIn(connection, continueCodes)) {
        return false;
    }
    AnswerChallenge(
        connection, finalCodes, continueCodes,
        [mechanism](const std::string& challenge) { return mechanism->StartExchange(challenge); });
    while (LastCodeIn(connection, continueCodes)) {
        AnswerChallenge(connection, finalCodes, continueCodes,
                        [mechanism](const std::string& challenge) {
                            return mechanism->ContinueExchange(challenge);
                        });
    }
    return true;
}
