// The program's SMTP client: it chooses the mechanism from what the server offers once the
// connection is as it will carry the credentials (after STARTTLS).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "smtp/IdSMTP.h"

/// The /AUTH values; acDefault when none is given.
enum class TAuthChoice {
    acDefault,
    acLogin,
    acPlain,
    acCramMD5,
    acScramSHA256,
    acXOAuth2,
    acOAuthBearer,
    acAuto
};

/// The SASL name of a mechanism the user chose; empty for acDefault and acAuto.
std::string MechanismOf(TAuthChoice choice);

/// The program's SMTP client. With a user name and a server that offers AUTH it picks the
/// mechanism: the one chosen, or without /AUTH the design's AUTH LOGIN when offered and the
/// automatic choice otherwise. A choice the server does not offer sends QUIT and raises
/// EIdSASLNotOffered naming what the server offers; a refused AUTH command raises the reply.
class TVeltroSMTP : public TIdSMTP {
public:
    explicit TVeltroSMTP(TAuthChoice choice);
    ~TVeltroSMTP() override;

    /// The mechanisms of the automatic choice, strongest first: SCRAM-SHA-256 always (both
    /// sides prove they know the password, which never travels); PLAIN and LOGIN only when the
    /// connection is encrypted (they send the password as it is); CRAM-MD5 last (the password
    /// does not travel, but MD5 and a server that keeps it in the clear).
    static std::vector<std::string> AutomaticOrder(bool encrypted);

protected:
    void Authenticate() override;

private:
    /// The mechanism to use among those offered, or empty.
    std::string ChooseMechanism(const StringList& offered) const;
    /// Whether the I/O handler encrypts the connection now.
    bool Encrypted() const;
    /// Authenticates with the SASL mechanism of that name; a refused AUTH command raises.
    void RunMechanism(const std::string& name);
    /// QUIT, then EIdSASLNotOffered naming the offer.
    [[noreturn]] void FailNotOffered(const StringList& offered);

    TAuthChoice FChoice;
    std::unique_ptr<TIdSASL> FMechanism;
};
