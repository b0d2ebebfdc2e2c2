// TLS on the server side for tests: a certificate authority and server certificates made with
// OpenSSL at test time, and a TLS session over a loopback peer's socket.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace veltro::test {

/// A server certificate and its key as PEM files.
struct TestCertificate {
    std::string CertFile;
    std::string KeyFile;
};

/// A private certificate authority whose files live as long as the object.
class TestPki {
public:
    /// Makes the authority's key and self-signed certificate ("CN=<name>").
    explicit TestPki(const std::string& name = "veltro test CA");
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    /// The authority's certificate (PEM), for a client to trust.
    const std::string& CAFile() const { return FCAFile; }
    /// A server certificate for the names (host names, or IP addresses as "IP:a.b.c.d"),
    /// valid from `fromDays` to `toDays` days from now, signed by the authority or, with
    /// selfSigned, by its own key.
    TestCertificate Issue(const std::vector<std::string>& names, int fromDays = -1, int toDays = 30,
                          bool selfSigned = false);
    /// A client certificate ("CN=<commonName>", for client authentication) signed by the
    /// authority; with a pass phrase its key file is encrypted with it.
    TestCertificate IssueClient(const std::string& commonName, const std::string& passphrase = "");

private:
    struct Keys;
    /// Signs the certificate with the issuer's key (the authority's, or its own when
    /// selfSigned) and writes it and its key to files named after the serial.
    TestCertificate Write(X509* certificate, EVP_PKEY* key, bool selfSigned,
                          const std::string& passphrase);
    TempDir FDir;
    std::unique_ptr<Keys> FKeys;
    std::string FCAFile;
    int FIssued = 0;
};

/// The server's end of a TLS connection on a loopback peer's socket. Every wait is bounded
/// (5 s), so a client that falls silent cannot hold a test.
class TlsServerSession {
public:
    TlsServerSession(LoopbackPeer& peer, const TestCertificate& certificate);
    ~TlsServerSession();
    TlsServerSession(const TlsServerSession&) = delete;
    TlsServerSession& operator=(const TlsServerSession&) = delete;

    /// Asks the client for a certificate in the handshake and refuses it unless it has one
    /// signed by the authority of caFile.
    void RequireClientCertificate(const std::string& caFile);
    /// The server's side of the handshake; false when it failed.
    bool Accept();
    /// The common name of the certificate the client presented; empty when none.
    std::string ClientName() const;
    /// The server name the client indicated (SNI); empty when none.
    std::string ServerName() const;
    /// Reads decrypted bytes until they contain text; false on close, failure or time-out.
    bool ReceiveUntil(std::string_view text);
    /// One read of decrypted bytes; false on close, failure or time-out.
    bool ReceiveMore();
    /// Reads until the client ends the TLS connection; true when it sent close_notify.
    bool ReceiveCloseNotify();
    void Send(std::string_view bytes);
    /// Sends close_notify.
    void Shutdown();
    /// Everything decrypted so far.
    const std::string& Received() const { return FReceived; }

private:
    struct State;
    std::unique_ptr<State> FState;
    std::string FReceived;
};

} // namespace veltro::test
