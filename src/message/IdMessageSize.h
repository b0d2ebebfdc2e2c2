// The size of a message as its data phase sends it, for the SIZE declaration of RFC 1870: the
// octets after the 354 reply with every line ended by CR LF, without the dots put in front of
// lines and without the final ".".
#pragma once

#include <cstdint>
#include <optional>

class TIdMessage;

/// The message's size as TIdMessageClient sends it with the same EightBitAllowed and
/// Utf8Headers, found without reading any attachment: the MIME writer runs into a counter,
/// so headers, boundaries and text count exactly as they will go out, and each Base64
/// attachment counts from its ContentSize (4 characters for every 3 bytes, CR LF for every 57).
/// With a Date taken from the clock one octet is added on the 1st to 9th of a month, when the day
/// may gain a digit before the message is written again. None when an attachment has no
/// ContentSize, or has another encoding, whose length depends on the content. The message is
/// left as after a write, without the text part a first write makes from the body.
std::optional<int64_t> MessageDataSize(TIdMessage& msg, bool eightBitAllowed,
                                       bool utf8Headers = false);
