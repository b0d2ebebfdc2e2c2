#include "smtp/IdSASLCollection.h"

#include <algorithm>
#include <functional>

#include "coders/IdCoderMIME.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdTCPConnection.h"
#include "platform/Format.h"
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

/// RFC 4954 section 4 allows lines of up to 12288 octets in an AUTH exchange; a longer
/// challenge is refused rather than decoded.
constexpr std::size_t MaxChallengeLength = 12288;
/// Challenges one exchange answers at most, so that a server answering 334 forever ends it.
constexpr int MaxChallenges = 16;

/// Whether the code of the connection's latest reply is one of the codes (compared exactly).
bool LastCodeIn(TIdTCPConnection& connection, const StringList& codes) {
    const std::string& code = connection.LastReply().Code();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

/// The challenge of the latest continuation reply, Base64-decoded.
std::string ReadChallenge(TIdTCPConnection& connection) {
    const std::string text = TrimRightText(connection.LastReply().Text().Text());
    RaiseIf<EIdSASLChallengeError>(text.size() > MaxChallengeLength,
                                   Format(RSSASLChallengeTooLong, {MaxChallengeLength}));
    RaiseUnless<EIdSASLChallengeError>(IsBase64Text(text), RSSASLChallengeNotBase64);
    return TIdDecoder::DecodeTextWith<TIdDecoderMIME>(text);
}

/// Ends an exchange the client cannot go on with (RFC 4954 section 4: a line "*", which the
/// server refuses with 501), so that the server is ready for the next command.
void CancelExchange(TIdTCPConnection& connection) {
    try {
        connection.SendCommand("*", int16_t{-1});
    } catch (...) {
        // The failure that ended the exchange is the one the caller must see.
    }
}

/// Answers the challenge of the latest continuation reply with the mechanism's response; a
/// challenge the mechanism cannot answer cancels the exchange before its failure propagates.
/// A reply to the response that is neither final nor a continuation raises the reply error.
void AnswerChallenge(TIdTCPConnection& connection, const StringList& finalCodes,
                     const StringList& continueCodes,
                     const std::function<std::string(const std::string&)>& respond) {
    std::string response;
    try {
        response = respond(ReadChallenge(connection));
    } catch (...) {
        CancelExchange(connection);
        throw;
    }
    connection.SendCommand(TIdEncoder::EncodeTextWith<TIdEncoderMIME>(response), int16_t{-1});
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
        mechanism->FinishExchange();
        return true;
    }
    if (!LastCodeIn(connection, continueCodes)) {
        return false;
    }
    AnswerChallenge(
        connection, finalCodes, continueCodes,
        [mechanism](const std::string& challenge) { return mechanism->StartExchange(challenge); });
    for (int answered = 1; LastCodeIn(connection, continueCodes); ++answered) {
        if (answered == MaxChallenges) {
            CancelExchange(connection);
            RaiseError<EIdSASLChallengeError>(Format(RSSASLTooManyChallenges, {MaxChallenges}));
        }
        AnswerChallenge(connection, finalCodes, continueCodes,
                        [mechanism](const std::string& challenge) {
                            return mechanism->ContinueExchange(challenge);
                        });
    }
    mechanism->FinishExchange();
    return true;
}
