// XOAUTH2, the OAuth 2 bearer-token mechanism of the large mail providers: the user name and
// the access token in one response. A refused token is answered by a challenge holding a
// Base64 JSON error; the client answers it with an empty response and the server then sends
// its final error reply.
#pragma once

#include "smtp/IdSASLUserPass.h"

class TIdSASLXOAuth2 : public TIdSASLUserPass {
public:
    using TIdSASLUserPass::TIdSASLUserPass;

    /// "user=" user name, ^A, "auth=Bearer " token, ^A ^A (the token is Password). A ^A in
    /// either value raises EIdSASLInvalidCredentials.
    std::string StartExchange(const std::string& challenge) override;
    /// The server's error challenge is answered with an empty response, once; a second
    /// challenge raises EIdSASLChallengeError.
    std::string ContinueExchange(const std::string& challenge) override;
    std::string MechanismName() const override { return "XOAUTH2"; }

private:
    bool FErrorAnswered = false;
};
