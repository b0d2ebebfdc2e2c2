// The settings every SMTP client shares (RFC 5321): the name it introduces itself with, EHLO
// or HELO, pipelining (RFC 2920), the X-Mailer value, and SMTP replies with enhanced codes.
#pragma once

#include <string>

#include "message/IdMessageClient.h"

class TIdMessage;

class TIdSMTPBase : public TIdMessageClient {
public:
    /// Ports 25 (plain) and 465 (implicit TLS), PipeLine and UseEhlo true, Port 25.
    explicit TIdSMTPBase(Component* owner = nullptr);

    /// The value of the "X-Mailer" header put into each message sent; empty removes it.
    const std::string& MailAgent() const { return FMailAgent; }
    void SetMailAgent(const std::string& value) { FMailAgent = value; }
    /// The name sent with EHLO or HELO; when empty, the local host name is sent.
    const std::string& HeloName() const { return FHeloName; }
    void SetHeloName(const std::string& value) { FHeloName = value; }
    /// Introduce the client with EHLO (falling back to HELO) rather than HELO alone.
    bool UseEhlo() const { return FUseEhlo; }
    /// Stores the value; false also turns PipeLine off (pipelining is announced by EHLO).
    virtual void SetUseEhlo(bool value);
    /// Send the envelope as one batch when the server offers PIPELINING.
    bool PipeLine() const { return FPipeLine; }
    /// Stores the value; true also turns UseEhlo on.
    void SetPipeLine(bool value);

    /// Delivers one message over the open connection.
    virtual void Send(TIdMessage& msg) = 0;

    /// SMTP replies, with enhanced status codes.
    TIdReplyClass ReplyObjectClass() const override;
    /// Whether the capability list holds a line "STARTTLS" (ignoring letter case).
    bool OffersStartTLS() override;

protected:
    /// Stores UseEhlo without any other effect.
    void StoreUseEhlo(bool value) { FUseEhlo = value; }
    /// Stores PipeLine without any other effect.
    void StorePipeLine(bool value) { FPipeLine = value; }

private:
    std::string FMailAgent;
    std::string FHeloName;
    bool FUseEhlo = true;
    bool FPipeLine = true;
};
