/*
 * Holds what the user-and-secret mechanisms share: the check run before a response is built, the
 * late-challenge error and name escaping.
 */
#include "smtp/IdSASLUserPass.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "platform/Format.h"

// Treats forbidden as a set of characters, not a substring; one of them in either value is enough
// to raise.
void TIdSASLUserPass::CheckCredentials(std::string_view forbidden) const {
    const bool invalid = FUsername.find_first_of(forbidden) != std::string::npos ||
                         FPassword.find_first_of(forbidden) != std::string::npos;
    RaiseIf<EIdSASLInvalidCredentials>(invalid,
                                       Format(RSSASLInvalidCredentials, {MechanismName()}));
}

void TIdSASLUserPass::RaiseUnexpectedChallenge() const {
    RaiseError<EIdSASLChallengeError>(Format(RSSASLUnexpectedChallenge, {MechanismName()}));
}

std::string EscapeSASLName(std::string_view name) {
    std::string escaped;
    escaped.reserve(name.size());
    // A single pass never escapes the "=" it has just added: "a=b,c" becomes "a=3Db=2Cc".
    for (char c : name) {
        if (c == '=') {
            escaped += "=3D";
        } else if (c == ',') {
            escaped += "=2C";
        } else {
            escaped += c;
        }
    }
    return escaped;
}
