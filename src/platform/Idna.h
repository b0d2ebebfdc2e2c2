// Internationalized domain names: the ASCII form of a domain name whose labels are not all
// ASCII, as the system's library computes it (libidn2 on POSIX; on Windows IdnToAscii).
#pragma once

#include <string>

#include "platform/Exception.h"

/// A domain name the IDNA rules refuse; the message is the library's reason.
VELTRO_DECLARE_EXCEPTION(EIdnaError, Exception)

/// The domain name in UTF-8 as A-labels (RFC 5890, IDNA2008 with the UTS #46 mapping: letter
/// case folded, each label that is not ASCII "xn--" and its Punycode): "müller.test" gives
/// "xn--mller-kva.test". A name the rules refuse raises EIdnaError.
std::string DomainToAscii(const std::string& domain);
