// The waits of a send run: RFC 5321's client time-outs (section 4.5.3.2) and a connect
// time-out by default, or the one value of /TIMEOUT[seconds] for every wait.
#pragma once

#include <cstdint>
#include <string>

#include "smtp/IdSMTP.h"

/// Milliseconds of each wait; 0 waits without limit.
struct TRunTimeouts {
    /// Name resolution is not bounded by it (the system's resolver has its own limits).
    int32_t Connect = 0;
    /// Each read of the connection (the design's ReadTimeout), and the TLS handshake whole.
    int32_t Read = 0;
    /// Every reply, whole, and each send of message data.
    TIdSMTPStepTimeouts Steps;
};

/// The largest /TIMEOUT value: its milliseconds still fit the time-out properties.
inline constexpr int32_t MaxTimeoutSeconds = 2147483;

/// The run's waits: empty gives 60 s to connect, 5 min for every reply, 2 min for the reply
/// to DATA, 3 min for each block of message data sent and 10 min for the reply to the end
/// of the data; a reply's time is for the whole reply, however slowly it comes. Otherwise the value
/// is whole seconds from 0 (no limit) to 2147483, used for every wait; anything else raises
/// EInvalidOption.
TRunTimeouts ReadRunTimeouts(const std::string& value);

/// Gives the client the waits.
void ApplyRunTimeouts(TIdSMTP& client, const TRunTimeouts& timeouts);
