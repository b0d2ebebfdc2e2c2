/*
 * Sends the user name, host, port and token in one response, then answers a single error challenge
 * per exchange.
 */
#include "smtp/IdSASLOAuthBearer.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "platform/Format.h"

std::string TIdSASLOAuthBearer::StartExchange(const std::string&) {
    CheckCredentials("\x01");
    // CheckCredentials looks only at the user name and the token; a ^A in the host would end its
    // field early too.
    RaiseIf<EIdSASLInvalidCredentials>(FHost.find('\x01') != std::string::npos,
                                       Format(RSSASLInvalidCredentials, {MechanismName()}));
    FErrorAnswered = false;
    const std::string authzid = Username().empty() ? "" : "a=" + EscapeSASLName(Username());
    // Each literal is split after "\x01" because the hex escape would otherwise take in the "a" of
    // "auth".
    return "n," + authzid +
           ",\x01"
           "host=" +
           FHost +
           "\x01"
           "port=" +
           std::to_string(FPort) +
           "\x01"
           "auth=Bearer " +
           Password() + "\x01\x01";
}

std::string TIdSASLOAuthBearer::ContinueExchange(const std::string&) {
    if (FErrorAnswered) {
        RaiseUnexpectedChallenge();
    }
    FErrorAnswered = true;
    return "\x01";
}
