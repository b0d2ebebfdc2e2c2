// OAUTHBEARER (RFC 7628): an OAuth 2 bearer token with the server's host and port, after a
// GS2 header naming the user. A refused token is answered by a challenge holding a JSON
// error; the client answers it with a single ^A (RFC 7628 section 3.2.3) and the server then
// sends its final error reply.
#pragma once

#include <cstdint>

#include "smtp/IdSASLUserPass.h"

class TIdSASLOAuthBearer : public TIdSASLUserPass {
public:
    using TIdSASLUserPass::TIdSASLUserPass;

    /// The server's host name as the client connects to it.
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& value) { FHost = value; }
    int32_t Port() const { return FPort; }
    void SetPort(int32_t value) { FPort = value; }

    /// "n,a=" user name (escaped; "n,," without one) ",", then ^A "host=" host ^A "port="
    /// port ^A "auth=Bearer " token ^A ^A (the token is Password). A ^A in the user name, the
    /// token or the host raises EIdSASLInvalidCredentials.
    std::string StartExchange(const std::string& challenge) override;
    /// The server's error challenge is answered with ^A, once; a second challenge raises
    /// EIdSASLChallengeError.
    std::string ContinueExchange(const std::string& challenge) override;
    std::string MechanismName() const override { return "OAUTHBEARER"; }

private:
    std::string FHost;
    int32_t FPort = 0;
    bool FErrorAnswered = false;
};
