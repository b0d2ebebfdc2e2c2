// SCRAM-SHA-256 (RFC 5802, RFC 7677) without channel binding: client and server each prove
// that they know the password, which never travels. The server's proof (its signature) is
// required: a server that accepts without it, or with a wrong one, is a failure.
#pragma once

#include <cstdint>
#include <functional>

#include "protocols/IdGlobal.h"
#include "smtp/IdSASLUserPass.h"

class TIdSASLSCRAMSHA256 : public TIdSASLUserPass {
public:
    /// Gives the client nonce of one exchange: printable ASCII without ",".
    using TNonceSource = std::function<std::string()>;

    /// Nonces from OpenSSL's random generator (24 bytes, Base64).
    explicit TIdSASLSCRAMSHA256(Component* owner = nullptr);

    /// Iteration counts above this are refused, so that a server cannot make the client spend
    /// minutes in PBKDF2; 600000 is the count OWASP recommends for PBKDF2-HMAC-SHA-256 today.
    static constexpr uint32_t MaxIterations = 600000;
    /// Iteration counts below this are refused before the proof is sent: the proof and the
    /// salt let anyone who saw them guess the password offline at a cost set by the count, and
    /// RFC 7677 makes 4096 the least a server may ask for.
    static constexpr uint32_t MinIterations = 4096;

    /// Replaces the nonce source (tests use a fixed nonce).
    void SetNonceSource(TNonceSource source) { FNonceSource = std::move(source); }

    /// The client-first message "n,,n=" user ",r=" nonce; the server's first challenge (normally
    /// empty) is not examined. A NUL in the user name or password raises
    /// EIdSASLInvalidCredentials.
    std::string StartExchange(const std::string& challenge) override;
    /// First the server-first message, answered with the client-final message and its proof;
    /// then the server-final message, whose signature is verified and answered with an empty
    /// response. A malformed message, a nonce that does not extend ours, an iteration count
    /// outside MinIterations to MaxIterations or a third challenge raises EIdSASLChallengeError; a
    /// wrong signature EIdSASLServerNotVerified; a server error ("e=") EIdSASLException.
    std::string ContinueExchange(const std::string& challenge) override;
    /// Raises EIdSASLServerNotVerified unless the server's signature was verified.
    void FinishExchange() override;
    std::string MechanismName() const override { return "SCRAM-SHA-256"; }

private:
    enum class TStep { stIdle, stServerFirst, stServerFinal, stDone };

    std::string ClientFinal(const std::string& serverFirst);
    void VerifyServerFinal(const std::string& serverFinal);

    TNonceSource FNonceSource;
    TStep FStep = TStep::stIdle;
    std::string FClientNonce;
    std::string FClientFirstBare;
    TIdBytes FServerSignature;
    bool FVerified = false;
};
