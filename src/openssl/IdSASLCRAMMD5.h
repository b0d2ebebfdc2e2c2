// CRAM-MD5 (RFC 2195): the user name and the HMAC-MD5 of the server's challenge keyed by the
// password, so the password itself never travels.
#pragma once

#include "smtp/IdSASLUserPass.h"

class TIdSASLCRAMMD5 : public TIdSASLUserPass {
public:
    using TIdSASLUserPass::TIdSASLUserPass;

    /// The user name, a space and the lower-case hex HMAC-MD5 of the challenge keyed by the
    /// password. An empty challenge raises EIdSASLChallengeError.
    std::string StartExchange(const std::string& challenge) override;
    /// CRAM-MD5 has one response: any further challenge raises EIdSASLChallengeError.
    std::string ContinueExchange(const std::string& challenge) override;
    std::string MechanismName() const override { return "CRAM-MD5"; }
};
