/*
 * Supplies the default ports, the reply class and the STARTTLS check, and couples two setters so
 * that pipelining switched on implies EHLO.
 */
#include "smtp/IdSMTPBase.h"

#include "smtp/IdReplySMTP.h"

namespace {

constexpr int32_t SMTPPort = 25;
constexpr int32_t SMTPImplicitTLSPort = 465;

} // namespace

TIdSMTPBase::TIdSMTPBase(Component* owner) : TIdMessageClient(owner) {
    SetImplicitTLSProtPort(SMTPImplicitTLSPort);
    SetRegularProtPort(SMTPPort);
    TIdTCPClientCustom::SetPort(SMTPPort); // not a derived class's override, not built yet
}

void TIdSMTPBase::SetUseEhlo(bool value) {
    FUseEhlo = value;
    if (!value) {
        FPipeLine = false;
    }
}

void TIdSMTPBase::SetPipeLine(bool value) {
    FPipeLine = value;
    if (value) {
        // Set directly, so no override of the virtual SetUseEhlo runs.
        FUseEhlo = true;
    }
}

TIdReplyClass TIdSMTPBase::ReplyObjectClass() const {
    return NewReply<TIdReplySMTP>;
}

bool TIdSMTPBase::OffersStartTLS() {
    // Index 0, a match on the first line, counts as offered.
    return Capabilities().IndexOf("STARTTLS") >= 0;
}
