/*
 * Gives SASL mechanisms their defaults: empty later responses, no final check, and an offer test
 * that looks up MechanismName.
 */
#include "smtp/IdSASL.h"

std::string TIdSASL::ContinueExchange(const std::string&) {
    return "";
}

void TIdSASL::FinishExchange() {}

bool TIdSASL::IsOfferedIn(const StringList* mechanisms) const {
    return mechanisms != nullptr && mechanisms->IndexOf(MechanismName()) >= 0;
}

std::string TIdSASL::MechanismName() const {
    return "";
}
