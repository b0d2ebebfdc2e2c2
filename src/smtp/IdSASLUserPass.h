// The base of SASL mechanisms that carry a user name and a secret (a password or an OAuth 2
// access token), and the GS2 escaping of names (RFC 5801 section 4, RFC 5802 section 5.1).
#pragma once

#include <string>
#include <string_view>

#include "smtp/IdSASL.h"

class TIdSASLUserPass : public TIdSASL {
public:
    using TIdSASL::TIdSASL;

    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& value) { FUsername = value; }
    /// The password, or the access token of the OAuth 2 mechanisms.
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }

protected:
    /// Raises EIdSASLInvalidCredentials, naming the mechanism but neither value, when the
    /// user name or the secret holds one of the characters.
    void CheckCredentials(std::string_view forbidden) const;
    /// Raises EIdSASLChallengeError for a challenge that arrives after the exchange ended.
    [[noreturn]] void RaiseUnexpectedChallenge() const;

private:
    std::string FUsername;
    std::string FPassword;
};

/// The name with "=" written as "=3D" and "," as "=2C", as GS2 headers and SCRAM carry it.
std::string EscapeSASLName(std::string_view name);
