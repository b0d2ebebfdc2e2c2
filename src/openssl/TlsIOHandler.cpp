/*
 * Adds TLS to a socket handler that can start out in plain text. NegotiateTLS builds a Session,
 * drives the handshake and checks pinned keys; while FSession exists, reads and writes go through
 * OpenSSL, otherwise they fall to the base class. The socket is non-blocking, so an OpenSSL call
 * that cannot proceed names the direction it needs and WaitForSocket polls for it. Failures mark
 * the session Broken, which keeps EndSession from using it for a closing notice.
 */
#include "openssl/TlsIOHandler.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "coders/IdCoderMIME.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdStackBSDBase.h"
#include "openssl/Crypto.h"
#include "platform/Exception.h"
#include "platform/Sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

// OpenSSL talks to the socket through this BIO rather than its own socket BIO, whose
// write() would raise SIGPIPE on a connection the peer has reset.
int SocketOf(BIO* bio) {
    // The descriptor itself is stored in the data pointer, so there is no memory behind it to
    // free.
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

// A full socket buffer sets the retry flag, which SSL_get_error turns into a request to wait. For
// other failures errno is left as it is, because the callers read it right after the OpenSSL call.
int SocketBioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t sent;
    do {
        sent = ::send(SocketOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(sent);
}

// An end of stream returns 0 without the retry flag, so OpenSSL sees it as final rather than as a
// reason to wait.
int SocketBioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t received;
    do {
        received = ::recv(SocketOf(bio), data, static_cast<size_t>(length), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(received);
}

// OpenSSL flushes after writing handshake messages and takes a zero answer as failure. Nothing is
// buffered here, so a flush has succeeded at once.
long SocketBioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketBioCreate(BIO* bio) {
    // BIO_read and BIO_write refuse a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketBioMethod() {
    // Built once on first use, which the language makes thread-safe, and shared by all sessions
    // for the life of the process.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "veltro socket");
        BIO_meth_set_write(m, SocketBioWrite);
        BIO_meth_set_read(m, SocketBioRead);
        BIO_meth_set_ctrl(m, SocketBioControl);
        BIO_meth_set_create(m, SocketBioCreate);
        return m;
    }();
    return method;
}

// OpenSSL's reason for the last failure of this thread, and the queue emptied.
std::string OpenSSLReason() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason != nullptr ? reason : "unknown reason";
}

// Reads the error queue without emptying it, so it must run before ERR_clear_error or
// OpenSSLReason.
bool PeerEndedWithoutNotice(int error) {
    return error == SSL_ERROR_SSL &&
           ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

bool IsAddressLiteral(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline gives 0, so the poll looks once and returns. A negative number would make
    // poll wait without limit.
    return left < 0 ? 0 : static_cast<int>(left);
}

// The files of a client certificate, read once: the certificate with its chain, and the key.
struct ClientCertificate {
    ClientCertificate() = default;
    ClientCertificate(const ClientCertificate&) = delete;
    ClientCertificate& operator=(const ClientCertificate&) = delete;
    ~ClientCertificate() {
        // These functions accept null, so a read that stopped half way is cleaned up too. Copying
        // is disabled because two copies would free the same objects.
        sk_X509_pop_free(Chain, X509_free);
        X509_free(Certificate);
        EVP_PKEY_free(Key);
    }
    X509* Certificate = nullptr;
    STACK_OF(X509) * Chain = nullptr;
    EVP_PKEY* Key = nullptr;
};

[[noreturn]] void RefuseCertificateFile(const std::string& what, const std::string& path,
                                        const std::string& reason) {
    throw EIdTLSClientCertificateError("The " + what + " \"" + path +
                                       "\" cannot be used: " + reason + ".");
}

// A BIO reading the file; raises naming the file when it cannot be opened.
BIO* OpenPemFile(const std::string& what, const std::string& path) {
    // Old entries are dropped so that the reason reported below belongs to this file.
    ERR_clear_error();
    BIO* file = BIO_new_file(path.c_str(), "r");
    if (file == nullptr) {
        RefuseCertificateFile(what, path, OpenSSLReason());
    }
    return file;
}

// The first PEM certificate of the file and the others after it (its chain).
void ReadCertificateChain(const std::string& path, ClientCertificate& into) {
    BIO* file = OpenPemFile("client certificate", path);
    into.Certificate = PEM_read_bio_X509_AUX(file, nullptr, nullptr, nullptr);
    into.Chain = sk_X509_new_null();
    // The order in the file matters: the client's own certificate comes first. Running out of
    // certificates leaves an error in the queue, which is cleared below so that it is not taken
    // for a later failure.
    while (X509* link = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
        sk_X509_push(into.Chain, link);
    }
    // Freed before the refusal below, since the exception would otherwise skip it.
    BIO_free(file);
    ERR_clear_error();
    if (into.Certificate == nullptr) {
        RefuseCertificateFile("client certificate", path, "it holds no PEM certificate");
    }
}

// A pass phrase is never asked for (not even on a terminal): an encrypted key is refused.
int RefusePassphrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    return -1;
}

void ReadPrivateKey(const std::string& path, ClientCertificate& into) {
    BIO* file = OpenPemFile("private key", path);
    bool asked = false;
    into.Key = PEM_read_bio_PrivateKey(file, nullptr, RefusePassphrase, &asked);
    BIO_free(file);
    ERR_clear_error();
    // An encrypted key also comes back as null, so this test must precede the null test to give
    // the true reason.
    if (asked) {
        RefuseCertificateFile("private key", path,
                              "it is encrypted, and only a key without a pass phrase is taken");
    }
    if (into.Key == nullptr) {
        RefuseCertificateFile("private key", path, "it holds no PEM private key");
    }
    // Catches a mismatched pair here, where the key file can still be named in the message.
    if (into.Certificate != nullptr && X509_check_private_key(into.Certificate, into.Key) != 1) {
        ERR_clear_error();
        RefuseCertificateFile("private key", path, "it does not belong to the client certificate");
    }
}

// With no key file given, the key is looked for in the certificate file; the PEM reader skips
// blocks of other kinds. The certificate is read first because the key is compared with it.
void ReadClientCertificate(const std::string& certFile, const std::string& keyFile,
                           ClientCertificate& into) {
    ReadCertificateChain(certFile, into);
    ReadPrivateKey(keyFile.empty() ? certFile : keyFile, into);
}

} // namespace

struct TlsIOHandler::Session {
    // SSL_free also releases the BIO, but the descriptor stays open: it is borrowed from the
    // endpoint.
    ~Session() {
        SSL_free(Ssl);
        SSL_CTX_free(Context);
    }
    SSL_CTX* Context = nullptr;
    SSL* Ssl = nullptr;
    int Socket = -1;
    /// After a fatal error OpenSSL must not be asked to shut the connection down.
    bool Broken = false;
};

TlsIOHandler::TlsIOHandler(Component* owner) : TIdSSLIOHandlerSocketBase(owner) {}

// Closing has to happen here, because a call from a base destructor would no longer reach this
// class's CloseHandler.
TlsIOHandler::~TlsIOHandler() {
    if (IsOpen()) {
        CloseHandler();
    }
}

std::string TlsIOHandler::SessionDescription() const {
    if (!FSession) {
        return std::string();
    }
    return std::string(SSL_get_version(FSession->Ssl)) + " " + SSL_get_cipher_name(FSession->Ssl);
}

void TlsIOHandler::NegotiateTLS() {
    RaiseUnless<EIdNotConnected>(HasSocket(), RSNotConnected);
    // A session left from before is dropped without a closing notice.
    EndSession(false);
    FSession = std::make_unique<Session>();
    ConfigureSession();
    const int32_t limit = ReadTimeout() > 0 ? ReadTimeout() : FHandshakeTimeout;
    // One deadline covers the whole handshake: with a limit of 30000, a first wait of 20 seconds
    // leaves 10 for the rest.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
    for (;;) {
        // SSL_get_error looks at the error queue, and the code below at errno, so leftovers from
        // earlier calls would be blamed on this one.
        ERR_clear_error();
        errno = 0;
        const int result = SSL_connect(FSession->Ssl);
        if (result == 1) {
            // Runs before control returns to the caller, so nothing of the protocol is sent to a
            // server whose key does not match.
            CheckPinnedKey();
            return;
        }
        // Saved at once, as later calls may overwrite errno.
        const int systemError = errno;
        const int error = SSL_get_error(FSession->Ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            FailHandshake(HandshakeFailureReason(error, systemError));
        }
        if (!WaitForSocket(error, RemainingMs(deadline))) {
            FailHandshake("no answer from the server within " + std::to_string(limit) +
                          " ms during the TLS handshake");
        }
    }
}

// Settings on the context must be complete before SSL_new, which takes them over into the
// connection; host checks are set on the connection afterwards.
void TlsIOHandler::ConfigureSession() {
    Session& session = *FSession;
    session.Context = SSL_CTX_new(TLS_client_method());
    if (session.Context == nullptr) {
        FailHandshake(OpenSSLReason());
    }
    SSL_CTX_set_min_proto_version(session.Context, TLS1_2_VERSION);
    // Without FVerifyPeer neither the certificate chain nor the host is checked; pinned keys, when
    // set, still apply.
    if (FVerifyPeer) {
        SSL_CTX_set_verify(session.Context, SSL_VERIFY_PEER, nullptr);
        const int loaded =
            FCAFile.empty()
                ? SSL_CTX_set_default_verify_paths(session.Context)
                : SSL_CTX_load_verify_locations(session.Context, FCAFile.c_str(), nullptr);
        if (loaded != 1) {
            FailHandshake("cannot load the certificate authorities" +
                          (FCAFile.empty() ? std::string() : " of \"" + FCAFile + "\"") + ": " +
                          OpenSSLReason());
        }
    }
    UseClientCertificate();
    session.Ssl = SSL_new(session.Context);
    if (session.Ssl == nullptr) {
        FailHandshake(OpenSSLReason());
    }
    // Partial writes let TransmitBytes report progress as records go out. The second mode lifts
    // OpenSSL's demand that a repeated write pass the same buffer address.
    SSL_set_mode(session.Ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Every wait is a poll on the socket, so that the read time-out bounds TLS as well.
    session.Socket = Endpoint()->SocketNumber();
    ::fcntl(session.Socket, F_SETFL, ::fcntl(session.Socket, F_GETFL) | O_NONBLOCK);
    BIO* bio = BIO_new(SocketBioMethod());
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(session.Socket)));
    // One BIO serves both directions, and the connection now owns it.
    SSL_set_bio(session.Ssl, bio, bio);
    const std::string& host = Host();
    X509_VERIFY_PARAM* check = SSL_get0_param(session.Ssl);
    if (IsAddressLiteral(host)) {
        // RFC 6066: no server name indication for an address literal.
        if (FVerifyPeer) {
            // An address is compared with the certificate's IP entries, not with its DNS names.
            X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
        }
        return;
    }
    // SSL_set_tlsext_host_name, written out: the macro hides a C-style cast. OpenSSL copies
    // the name and does not write through the pointer.
    SSL_ctrl(session.Ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(host.c_str()));
    if (FVerifyPeer) {
        // A wildcard must fill a whole label: "*.example.com" can match, "w*.example.com" cannot.
        // The length 0 below means that the name ends at its NUL.
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(check, host.c_str(), 0);
    }
}

// Reads the file and throws the result away, so a bad file raises without a connection being
// needed.
void TlsIOHandler::CheckCertificateFile(const std::string& certFile) {
    ClientCertificate files;
    ReadCertificateChain(certFile, files);
}

void TlsIOHandler::CheckKeyFile(const std::string& keyFile, const std::string& certFile) {
    ClientCertificate files;
    // The helper takes the certificate path first, the reverse of this method's own parameter
    // order; both are strings, so a swap would compile.
    ReadClientCertificate(certFile, keyFile, files);
}

void TlsIOHandler::UseClientCertificate() {
    if (FCertFile.empty()) {
        return;
    }
    try {
        ClientCertificate files;
        ReadClientCertificate(FCertFile, FKeyFile, files);
        // The context takes its own references, so the objects in files can be released at the end
        // of the block. The final 1 allows an already set certificate to be replaced.
        if (SSL_CTX_use_cert_and_key(FSession->Context, files.Certificate, files.Key, files.Chain,
                                     1) != 1) {
            RefuseCertificateFile("client certificate", FCertFile, OpenSSLReason());
        }
    } catch (const EIdTLSClientCertificateError&) {
        // SSL_new has not run yet, so Ssl is null; Broken stops EndSession before it would hand
        // that to OpenSSL. The exception then goes on unchanged.
        FSession->Broken = true;
        CloseHandler();
        throw;
    }
}

// Compares the SHA-256 of the DER-encoded public key, in Base64, with the configured pins. Since
// only the key is hashed, a renewed certificate with the same key still matches. One match is
// enough, and an empty list turns the check off.
void TlsIOHandler::CheckPinnedKey() {
    if (FPinnedKeys.empty()) {
        return;
    }
    X509* certificate = SSL_get1_peer_certificate(FSession->Ssl);
    unsigned char* der = nullptr;
    // The null der makes i2d_PUBKEY allocate the buffer, freed after hashing. The key is only
    // borrowed from the certificate, so X509_free must wait until it is encoded.
    const int length =
        certificate != nullptr ? i2d_PUBKEY(X509_get0_pubkey(certificate), &der) : -1;
    X509_free(certificate);
    if (length <= 0) {
        FailHandshake("the server's public key cannot be read to compare with the pinned keys");
    }
    const TIdBytes digest =
        Digest(TIdDigest::dgSHA256, std::span<const uint8_t>(der, static_cast<size_t>(length)));
    OPENSSL_free(der);
    const std::string key =
        TIdEncoder::EncodeTextWith<TIdEncoderMIME>(std::string(digest.begin(), digest.end()));
    // Pins are compared without the "sha256//" prefix that the failure message shows.
    for (const std::string& pin : FPinnedKeys) {
        if (pin == key) {
            return;
        }
    }
    FailHandshake("the server's public key (sha256//" + key + ") matches none of the pinned keys");
}

// The order goes from specific to general. A rejected certificate also appears as a plain TLS
// error, so it is tested first. A system error with errno 0 means that the stream ended, and the
// error queue is consulted last. It needs the live session, so it must run before FailHandshake.
std::string TlsIOHandler::HandshakeFailureReason(int error, int systemError) const {
    const long verification = SSL_get_verify_result(FSession->Ssl);
    if (FVerifyPeer && verification != X509_V_OK) {
        ERR_clear_error();
        return std::string("certificate verification failed: ") +
               X509_verify_cert_error_string(verification) + " (checked against \"" + Host() +
               "\")";
    }
    if (error == SSL_ERROR_SYSCALL && systemError != 0) {
        ERR_clear_error();
        return "the connection failed during the TLS handshake: " + SysErrorMessage(systemError);
    }
    if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
        PeerEndedWithoutNotice(error)) {
        ERR_clear_error();
        return "the server closed the connection during the TLS handshake";
    }
    return "TLS negotiation failed: " + OpenSSLReason();
}

// Also called when creating the context or the connection failed and Ssl is still null; Broken has
// to be set before CloseHandler so that EndSession does not touch it. The exception comes last,
// after the connection is closed.
void TlsIOHandler::FailHandshake(const std::string& reason) {
    // A connection whose handshake broke off cannot carry anything else, not even QUIT.
    FSession->Broken = true;
    CloseHandler();
    RaiseError<EIdTLSClientTLSHandShakeFailed>(std::string(RSTLSSSLSSLNotAvailable) + "\r\n" +
                                               reason);
}

// False means only that the time ran out.
bool TlsIOHandler::WaitForSocket(int error, int32_t timeoutMs) {
    pollfd entry{FSession->Socket,
                 static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    const int pollTimeout = timeoutMs == TimeoutInfinite ? -1 : timeoutMs;
    int ready;
    do {
        ready = ::poll(&entry, 1, pollTimeout);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        GBSDStack()->RaiseForErrorCode(SocketErrorFromErrno(errno));
    }
    // A hang-up or socket error counts as ready too; the next OpenSSL call then meets it and
    // reports the cause.
    return ready > 0;
}

int32_t TlsIOHandler::ReceiveIntoQueue(bool raiseWhenDisconnected, int32_t timeoutMs) {
    if (!FSession) {
        // Before NegotiateTLS, and after EndSession, data is read as plain text.
        return TIdSSLIOHandlerSocketBase::ReceiveIntoQueue(raiseWhenDisconnected, timeoutMs);
    }
    if (!HasOpenMarker()) {
        RaiseIf<EIdException>(raiseWhenDisconnected, RSNotConnected);
        return 0;
    }
    return ReceiveDecrypted(timeoutMs);
}

// Returns the number of decrypted bytes queued, 0 when the peer has ended the connection, or -1
// when the time ran out.
int32_t TlsIOHandler::ReceiveDecrypted(int32_t timeoutMs) {
    FReceiveChunk.resize(static_cast<size_t>(RecvBufferSize()));
    // A record that comes a byte at a time must not stretch the wait: it is one wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ERR_clear_error();
        errno = 0;
        size_t count = 0;
        if (SSL_read_ex(FSession->Ssl, FReceiveChunk.data(), FReceiveChunk.size(), &count) == 1) {
            QueueReceivedBytes(FReceiveChunk, static_cast<int32_t>(count));
            return static_cast<int32_t>(count);
        }
        const int systemError = errno;
        const int error = SSL_get_error(FSession->Ssl, 0);
        // OpenSSL may need to write in the middle of a read, so both directions are waited for,
        // each as it was asked.
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            HandleIOFailure(error, systemError);
            return 0;
        }
        if (!WaitForSocket(error, timeoutMs == TimeoutInfinite ? TimeoutInfinite
                                                               : RemainingMs(deadline))) {
            return -1;
        }
    }
}

// Returns quietly when the peer has ended the connection, which callers treat as the end of the
// stream. Broken is set for everything but an orderly end, since OpenSSL must not be used for a
// shutdown after that.
void TlsIOHandler::HandleIOFailure(int error, int systemError) {
    if (error == SSL_ERROR_ZERO_RETURN) {
        // close_notify: the peer ended in order, as a plain connection's end of stream.
        return;
    }
    FSession->Broken = true;
    if (error == SSL_ERROR_SYSCALL && systemError != 0) {
        ERR_clear_error();
        GBSDStack()->RaiseForErrorCode(SocketErrorFromErrno(systemError));
    }
    if (error == SSL_ERROR_SYSCALL || PeerEndedWithoutNotice(error)) {
        // The peer closed without close_notify, possibly in the middle of a record.
        ERR_clear_error();
        return;
    }
    RaiseError<EIdOpenSSLError>("TLS connection failed: " + OpenSSLReason());
}

bool TlsIOHandler::WaitUntilReadable(int32_t timeoutMs) {
    // Bytes already decrypted inside OpenSSL no longer show on the socket, so polling alone could
    // wait for data that has already arrived.
    if (FSession && SSL_pending(FSession->Ssl) > 0) {
        return true;
    }
    return TIdSSLIOHandlerSocketBase::WaitUntilReadable(timeoutMs);
}

void TlsIOHandler::TransmitBytes(std::span<const uint8_t> bytes) {
    if (!FSession) {
        TIdSSLIOHandlerSocketBase::TransmitBytes(bytes);
        return;
    }
    TIdIOHandler::TransmitBytes(bytes);
    // Tested again after the base call, before the session is used below.
    RaiseUnless<EIdNotConnected>(HasSocket() && FSession, RSNotConnected);
    // This limits each single wait, not the whole transfer: a long send may take longer as long as
    // the socket keeps accepting data.
    const int32_t waitMs = ResolveTimeout(TimeoutDefault);
    for (std::size_t offset = 0; offset < bytes.size();) {
        ERR_clear_error();
        errno = 0;
        size_t written = 0;
        if (SSL_write_ex(FSession->Ssl, bytes.data() + offset, bytes.size() - offset, &written) ==
            1) {
            AddWork(TWorkMode::wmWrite, static_cast<int64_t>(written));
            // Only the accepted part is skipped: 40000 bytes may go out as 16384, 16384 and 7232,
            // as a TLS record holds at most 16384. An empty span never enters the loop.
            offset += written;
            continue;
        }
        const int systemError = errno;
        const int error = SSL_get_error(FSession->Ssl, 0);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            RaiseUnless<EIdReadTimeout>(WaitForSocket(error, waitMs), RSReadTimeout);
            continue;
        }
        HandleIOFailure(error, systemError);
        // Getting here means that HandleIOFailure did not raise, so the peer has closed; the bytes
        // from offset on are not sent.
        MarkPeerClosed();
        CheckPeerClosed(true, false);
        return;
    }
}

void TlsIOHandler::CloseHandler() {
    // The session must end while the socket is still open, because the closing notice travels over
    // it. A peer that has already closed gets none.
    EndSession(!PeerClosed());
    TIdSSLIOHandlerSocketBase::CloseHandler();
}

void TlsIOHandler::EndSession(bool notifyPeer) {
    if (!FSession) {
        return;
    }
    // Broken is tested before Ssl is used, since it also covers sessions whose Ssl was never
    // created. An unfinished handshake cannot be shut down in order.
    if (notifyPeer && !FSession->Broken && SSL_is_init_finished(FSession->Ssl)) {
        // One attempt: close_notify goes out if the socket takes it; the peer's own
        // close_notify is not waited for.
        SSL_shutdown(FSession->Ssl);
        ERR_clear_error();
    }
    // Frees the OpenSSL objects; from here on a null FSession sends reads and writes down the
    // plain path.
    FSession.reset();
}
