// SASL PLAIN (RFC 4616): the user name and the password in one response. Meant for
// connections protected by TLS, since the password travels as it is.
#pragma once

#include "smtp/IdSASLUserPass.h"

class TIdSASLPlain : public TIdSASLUserPass {
public:
    using TIdSASLUserPass::TIdSASLUserPass;

    /// An empty authorization identity, NUL, the user name, NUL, the password; the server's
    /// first challenge (normally empty) is not examined. A NUL in either value raises
    /// EIdSASLInvalidCredentials.
    std::string StartExchange(const std::string& challenge) override;
    /// PLAIN has one response: any further challenge raises EIdSASLChallengeError.
    std::string ContinueExchange(const std::string& challenge) override;
    std::string MechanismName() const override { return "PLAIN"; }
};
