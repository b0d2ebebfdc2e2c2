/*
 * Picks and runs the SMTP logon. Authenticate reads the mechanisms the server lists,
 * ChooseMechanism settles on one from the user's choice and the state of the connection, and the
 * name then leads to the base class for LOGIN or to RunMechanism for the others. No match ends in
 * FailNotOffered. Capabilities and encryption are read at that moment, so the server's
 * capabilities must be known and any TLS started before.
 */
#include "app/VeltroSMTP.h"

#include "net/IdExceptionCore.h"
#include "openssl/IdSASLCRAMMD5.h"
#include "openssl/IdSASLSCRAMSHA256.h"
#include "platform/Format.h"
#include "smtp/IdSASLOAuthBearer.h"
#include "smtp/IdSASLPlain.h"
#include "smtp/IdSASLXOAuth2.h"
#include "smtp/IdSSL.h"

namespace {

std::string JoinNames(const StringList& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

} // namespace

// An empty result means that the choice names no single mechanism. ChooseMechanism tests for
// acDefault and acAuto first, so it does not look up an empty name.
std::string MechanismOf(TAuthChoice choice) {
    switch (choice) {
    case TAuthChoice::acLogin:
        return "LOGIN";
    case TAuthChoice::acPlain:
        return "PLAIN";
    case TAuthChoice::acCramMD5:
        return "CRAM-MD5";
    case TAuthChoice::acScramSHA256:
        return "SCRAM-SHA-256";
    case TAuthChoice::acXOAuth2:
        return "XOAUTH2";
    case TAuthChoice::acOAuthBearer:
        return "OAUTHBEARER";
    case TAuthChoice::acDefault:
    case TAuthChoice::acAuto:
        break;
    }
    return "";
}

TVeltroSMTP::TVeltroSMTP(TAuthChoice choice) : FChoice(choice) {}

TVeltroSMTP::~TVeltroSMTP() = default;

// The first offered name wins. PLAIN and LOGIN carry the password itself, so they are listed only
// for an encrypted connection. The two OAuth mechanisms need a token and are used only when named.
std::vector<std::string> TVeltroSMTP::AutomaticOrder(bool encrypted) {
    if (encrypted) {
        return {"SCRAM-SHA-256", "PLAIN", "LOGIN", "CRAM-MD5"};
    }
    return {"SCRAM-SHA-256", "CRAM-MD5"};
}

void TVeltroSMTP::Authenticate() {
    const StringList offered = ListAuthMechanisms(Capabilities(), "AUTH");
    // Without a user name, or without /AUTH at a server that offers no AUTH, the design's
    // road: no authentication, the server judges the transaction.
    if (Username().empty() || (FChoice == TAuthChoice::acDefault && offered.Count() == 0)) {
        TIdSMTP::Authenticate();
        return;
    }
    const std::string mechanism = ChooseMechanism(offered);
    // This branch must not return: RunMechanism would take an empty name in its last branch and
    // run OAUTHBEARER.
    if (mechanism.empty()) {
        FailNotOffered(offered);
    }
    if (mechanism == "LOGIN") {
        SetAuthType(TIdSMTPAuthenticationType::atDefault);
        TIdSMTP::Authenticate();
        return;
    }
    RunMechanism(mechanism);
}

std::string TVeltroSMTP::ChooseMechanism(const StringList& offered) const {
    const auto offers = [&](const std::string& name) { return offered.IndexOf(name) >= 0; };
    if (FChoice != TAuthChoice::acDefault && FChoice != TAuthChoice::acAuto) {
        const std::string chosen = MechanismOf(FChoice);
        return offers(chosen) ? chosen : "";
    }
    // A server offering PLAIN and LOGIN over TLS thus gets LOGIN by default, but PLAIN for acAuto,
    // which goes straight to the list below.
    if (FChoice == TAuthChoice::acDefault && offers("LOGIN")) {
        return "LOGIN";
    }
    for (const std::string& name : AutomaticOrder(Encrypted())) {
        if (offers(name)) {
            return name;
        }
    }
    return "";
}

// A handler alone is no proof of encryption, since with STARTTLS it starts in clear; hence the
// second test.
bool TVeltroSMTP::Encrypted() const {
    const TIdSSLIOHandlerSocketBase* handler = SSLHandler();
    return handler != nullptr && !handler->Unencrypted();
}

void TVeltroSMTP::RunMechanism(const std::string& name) {
    std::unique_ptr<TIdSASLUserPass> mechanism;
    if (name == "PLAIN") {
        mechanism = std::make_unique<TIdSASLPlain>();
    } else if (name == "CRAM-MD5") {
        mechanism = std::make_unique<TIdSASLCRAMMD5>();
    } else if (name == "SCRAM-SHA-256") {
        mechanism = std::make_unique<TIdSASLSCRAMSHA256>();
    } else if (name == "XOAUTH2") {
        mechanism = std::make_unique<TIdSASLXOAuth2>();
    } else {
        auto bearer = std::make_unique<TIdSASLOAuthBearer>();
        bearer->SetHost(Host());
        bearer->SetPort(Port());
        mechanism = std::move(bearer);
    }
    mechanism->SetUsername(Username());
    mechanism->SetPassword(Password());
    // The list gets a bare pointer while FMechanism owns the object beyond this call. Clearing
    // comes first because the assignment to FMechanism destroys any earlier mechanism, which the
    // list must no longer point to.
    SASLMechanisms().Clear();
    SASLMechanisms().Add(mechanism.get());
    FMechanism = std::move(mechanism);
    // The server refusing the AUTH command itself is a failure here: the user asked to log on.
    if (!SASLMechanisms().RunSASLExchange("AUTH", StringList{"235"}, StringList{"334"}, *this,
                                          Capabilities())) {
        RaiseLastReplyError();
    }
}

void TVeltroSMTP::FailNotOffered(const StringList& offered) {
    const std::string offer =
        offered.Count() == 0 ? "no authentication" : "AUTH " + JoinNames(offered);
    std::string message;
    if (FChoice != TAuthChoice::acDefault && FChoice != TAuthChoice::acAuto) {
        message = Format("The server does not offer AUTH %s; it offers %s.",
                         {MechanismOf(FChoice), offer});
    } else {
        message = Format("The server offers %s, none of which veltro chooses on its own over %s "
                         "connection; name a mechanism with /AUTH[...].",
                         {offer, Encrypted() ? "an encrypted" : "an unencrypted"});
    }
    // The message is complete before the connection is closed, because its wording asks
    // Encrypted() about the live connection.
    DisconnectAfterFailure();
    RaiseError<EIdSASLNotOffered>(message);
}
