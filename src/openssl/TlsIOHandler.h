// The TLS-capable socket I/O handler on OpenSSL 3: plain while Unencrypted, and after the
// negotiation every read and write goes through the TLS connection, with the same buffering,
// read time-out, work events and failures as a plain connection.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "smtp/IdSSL.h"

/// The TLS handler (library veltro::openssl): TLS 1.2 or later, the server's chain and name
/// verified against the system's store or CAFile. With a TLS mode on the client it encrypts
/// from the first byte (utUseImplicitTLS) or after STARTTLS (utUseRequireTLS,
/// utUseExplicitTLS).
///
/// \code{.cpp}
/// TlsIOHandler tls;                 // not owned by the client
/// tls.SetCAFile("company-ca.pem");  // or the system's store
/// TIdSMTP client;
/// client.SetHost("smtp.example.org");
/// client.SetPort(587);
/// client.SetIOHandler(&tls);
/// client.SetUseTLS(TIdUseTLS::utUseRequireTLS);
/// client.Connect();                 // STARTTLS before anything else
/// \endcode
class TlsIOHandler : public TIdSSLIOHandlerSocketBase {
public:
    /// The longest a handshake may take when no read time-out is set.
    static constexpr int32_t DefaultHandshakeTimeoutMs = 60000;

    explicit TlsIOHandler(Component* owner = nullptr);
    ~TlsIOHandler() override;

    /// A PEM file of the certificate authorities to trust instead of OpenSSL's default
    /// paths (the system store); empty: the default paths.
    const std::string& CAFile() const { return FCAFile; }
    void SetCAFile(const std::string& value) { FCAFile = value; }
    /// Whether the server's chain and name are verified (true for a new handler).
    bool VerifyPeer() const { return FVerifyPeer; }
    void SetVerifyPeer(bool value) { FVerifyPeer = value; }
    /// Pinned server keys: Base64 of the SHA-256 of a DER SubjectPublicKeyInfo, as curl's
    /// "sha256//" pins write them. When any is set, a handshake whose server key matches none
    /// fails after the normal verification; empty (the default): no pinning.
    const std::vector<std::string>& PinnedKeys() const { return FPinnedKeys; }
    void SetPinnedKeys(const std::vector<std::string>& value) { FPinnedKeys = value; }
    /// A PEM file with the client certificate (and its chain) presented when the server asks
    /// for one; empty (the default): none.
    const std::string& CertFile() const { return FCertFile; }
    void SetCertFile(const std::string& value) { FCertFile = value; }
    /// The PEM file of the certificate's private key, which must not be encrypted; empty: the
    /// key is in CertFile.
    const std::string& KeyFile() const { return FKeyFile; }
    void SetKeyFile(const std::string& value) { FKeyFile = value; }
    /// Raises EIdTLSClientCertificateError when the file holds no PEM certificate.
    static void CheckCertificateFile(const std::string& certFile);
    /// Raises EIdTLSClientCertificateError when the file holds no PEM private key, holds an
    /// encrypted one (a pass phrase is never asked for), or a key that does not belong to the
    /// certificate of certFile.
    static void CheckKeyFile(const std::string& keyFile, const std::string& certFile);
    /// Milliseconds the whole handshake may take when ReadTimeout is 0; a set ReadTimeout
    /// bounds it instead.
    int32_t HandshakeTimeout() const { return FHandshakeTimeout; }
    void SetHandshakeTimeout(int32_t value) { FHandshakeTimeout = value; }
    /// The protocol and cipher of the TLS connection ("TLSv1.3 TLS_AES_256_GCM_SHA384"),
    /// empty while plain.
    std::string SessionDescription() const;

    bool WaitUntilReadable(int32_t timeoutMs) override;
    void TransmitBytes(std::span<const uint8_t> bytes) override;
    /// Sends close_notify (without waiting for the peer's) before closing the socket.
    void CloseHandler() override;

protected:
    /// TLS 1.2 or later, SNI for a host name, the chain and the host name (or address)
    /// verified. A failure closes the connection and raises EIdTLSClientTLSHandShakeFailed
    /// "SSL is not available on this server." with the reason on the next line.
    void NegotiateTLS() override;
    /// Plain until TLS is up; then one SSL_read into the receive queue.
    int32_t ReceiveIntoQueue(bool raiseWhenDisconnected, int32_t timeoutMs) override;

private:
    struct Session;

    /// One SSL_read into the receive queue, waiting for the socket as OpenSSL asks, all
    /// waits together within timeoutMs (TimeoutInfinite: no limit); returns the byte count, 0
    /// when the peer closed, -1 when the time ran out.
    int32_t ReceiveDecrypted(int32_t timeoutMs);
    /// Raises for a failed read or write (OpenSSL's error, errno) the way a plain connection
    /// would; returns for a closed peer.
    void HandleIOFailure(int error, int systemError);
    /// Waits until the socket is ready as OpenSSL asked after `error`; false on time-out.
    bool WaitForSocket(int error, int32_t timeoutMs);
    [[noreturn]] void FailHandshake(const std::string& reason);
    std::string HandshakeFailureReason(int error, int systemError) const;
    void ConfigureSession();
    /// Gives the context the client certificate and its key, if any; a file that cannot serve
    /// closes the connection and raises EIdTLSClientCertificateError.
    void UseClientCertificate();
    /// Fails the handshake when keys are pinned and the server's matches none of them.
    void CheckPinnedKey();
    void EndSession(bool notifyPeer);

    std::string FCAFile;
    bool FVerifyPeer = true;
    std::vector<std::string> FPinnedKeys;
    std::string FCertFile;
    std::string FKeyFile;
    int32_t FHandshakeTimeout = DefaultHandshakeTimeoutMs;
    std::unique_ptr<Session> FSession;
    TIdBytes FReceiveChunk;
};
