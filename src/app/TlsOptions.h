// The program's connection options: /PORT[n], /TLS[mode], /CAFILE[file], /TLSVERIFY[no],
// /TLSPIN[pins] and the client certificate of /CERT[file] and /KEY[file], checked before any
// network activity, with the defaults a mail user expects (465 is implicit TLS, 587 is STARTTLS).
// Without them the program's plain road is unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "smtp/IdExplicitTLSClientServerBase.h"

class TIdSMTP;
class TlsIOHandler;

/// The connection settings the options give.
struct TTlsSettings {
    int32_t Port = 25;
    TIdUseTLS UseTLS = TIdUseTLS::utNoTLSSupport;
    /// The CA bundle to trust instead of the system store; empty: the system store.
    std::string CAFile;
    bool VerifyPeer = true;
    /// Base64 SHA-256 digests of the server keys to accept (/TLSPIN); empty: any key.
    std::vector<std::string> PinnedKeys;
    /// The client certificate presented when the server asks, and its key (empty: in CertFile).
    std::string CertFile;
    std::string KeyFile;
};

/// Checks the options (with /TLSPIN[sha256//BASE64;...]: each pin 32 bytes of Base64; /CERT a PEM
/// certificate, /KEY its PEM key without a pass phrase, or the key in the /CERT file) and
/// fills in the defaults: /PORT[465] alone means implicit TLS, /PORT[587] alone STARTTLS,
/// /TLS[implicit] alone port 465, otherwise port 25 and no TLS. A bad value raises EInvalidOption
/// naming the option and what it accepts.
TTlsSettings ReadTlsSettings(const TSendOptions& options);

/// Gives the client its port and, for a TLS mode, a TLS handler, returned to the caller, who
/// must keep it until the client is gone. With no TLS and port 25 the client is left exactly
/// as it was and nothing is returned.
std::unique_ptr<TlsIOHandler> ApplyTlsSettings(const TTlsSettings& settings, TIdSMTP& client);

/// The warnings written to standard error before connecting: verification turned off, a
/// client key file that other users can read; empty when there is none.
std::string TlsWarnings(const TTlsSettings& settings);
