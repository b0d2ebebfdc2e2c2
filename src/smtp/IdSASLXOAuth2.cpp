/*
 * Sends the user name and token together, then answers one error challenge per exchange.
 */
#include "smtp/IdSASLXOAuth2.h"

std::string TIdSASLXOAuth2::StartExchange(const std::string&) {
    CheckCredentials("\x01");
    // Without this reset, a second exchange on the same object would raise at its first error
    // challenge.
    FErrorAnswered = false;
    return "user=" + Username() +
           "\x01"
           "auth=Bearer " +
           Password() + "\x01\x01";
}

std::string TIdSASLXOAuth2::ContinueExchange(const std::string&) {
    if (FErrorAnswered) {
        RaiseUnexpectedChallenge();
    }
    FErrorAnswered = true;
    return "";
}
