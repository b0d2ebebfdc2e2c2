/*
 * Sends both credentials in one response and refuses any later challenge.
 */
#include "smtp/IdSASLPlain.h"

using namespace std::string_literals;

std::string TIdSASLPlain::StartExchange(const std::string&) {
    // The s suffix keeps the NUL; a plain "\0" would convert to an empty set.
    CheckCredentials("\0"s);
    return "\0"s + Username() + "\0"s + Password();
}

std::string TIdSASLPlain::ContinueExchange(const std::string&) {
    RaiseUnexpectedChallenge();
}
