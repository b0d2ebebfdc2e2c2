// The program's delivery options: /DSN[...] asks the server for delivery status notifications
// (RFC 3461), /RCPTFAILS[allow] lets a send go on to the recipients the server accepted,
// /CHUNKING[no] keeps DATA where the server offers BDAT chunks (RFC 3030).
#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "smtp/IdSMTP.h"

struct TDeliverySettings {
    TIdSMTPDeliveryNotification Notification;
    bool AllowRecipientRefusals = false;
    /// BDAT chunks where the server offers CHUNKING.
    bool Chunking = true;
};

/// Reads /DSN[notify=never|success,failure,delay;ret=hdrs|full;envid=text] (the parts in any
/// order, each at most once, keys and keywords in any letter case), /RCPTFAILS[allow] and
/// /CHUNKING[yes|no]. A value it does not know raises EInvalidOption naming the option and
/// what it accepts.
TDeliverySettings ReadDeliverySettings(const TSendOptions& options);

/// Gives the client the settings.
void ApplyDeliverySettings(const TDeliverySettings& settings, TIdSMTP& client);

/// One line for each recipient a send went on without: "Recipient refused: ", the
/// address, ": " and the server's reply, shown as VisibleText (utf8: the locale shows UTF-8)
/// so that it cannot drive the terminal.
std::string RefusedRecipientsReport(const std::vector<TIdSMTPRefusedRecipient>& refused, bool utf8);
