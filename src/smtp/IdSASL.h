// The base class of SASL mechanisms (RFC 4422) used by SMTP AUTH (RFC 4954). Concrete
// mechanisms are supplied by users of the library as descendants.
#pragma once

#include <string>

#include "net/IdBaseComponent.h"
#include "platform/StringList.h"

class TIdSASL : public TIdBaseComponent {
public:
    explicit TIdSASL(Component* owner = nullptr) : TIdBaseComponent(owner) {}

    /// The first response, given the server's first challenge (already Base64-decoded).
    virtual std::string StartExchange(const std::string& challenge) = 0;
    /// Each later response, given the server's next challenge; empty here.
    virtual std::string ContinueExchange(const std::string& challenge);
    /// Called when the server has accepted (its final code): raises when the mechanism's own
    /// checks are not met, such as a server that has not proved who it is. Nothing here.
    virtual void FinishExchange();
    /// Whether the list names this mechanism, found by the list's own look-up (ignoring
    /// letter case); false without a list.
    virtual bool IsOfferedIn(const StringList* mechanisms) const;
    /// The name sent after "AUTH " and looked up in the server's mechanism list; the same for
    /// every instance of a class, empty here.
    virtual std::string MechanismName() const;
};
