/*
 * Builds certificates with OpenSSL at run time and serves TLS with them over an already connected
 * socket. The authority makes its own key and certificate first; each later certificate is filled
 * in, given its extensions, then signed and written as PEM files, whose names go to a server
 * session. A session loads those files in its constructor, may be told to demand a client
 * certificate, and then has to complete the handshake before data can flow. Decrypted bytes gather
 * in one buffer shared by the receiving methods. Setup failures throw, while failures on the
 * connection come back as false or are dropped.
 */
#include "support/TlsTestServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>

namespace veltro::test {

namespace {

// Turns a failed OpenSSL or file step into an exception, which ends the test with the name of the
// step.
void Require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("test PKI: ") + what);
    }
}

// Builds an extension from its text form, as in an OpenSSL configuration file, where a "critical,"
// prefix sets the critical flag. It has to run before Sign, because the signature covers the
// extensions.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Require(extension != nullptr, "extension");
    // Position -1 appends. The certificate takes a copy, so the extension is still freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for the subject's key, signed by the issuer's key; issuer null: self-signed.
X509* MakeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, long serial,
                      int fromDays, int toDays) {
    X509* certificate = X509_new();
    // Versions count from zero: 2 means X.509 v3, the first version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Both limits are seconds relative to now: -1 day becomes -86400, a start yesterday. A
    // negative toDays gives a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(certificate), long{fromDays} * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), long{toDays} * 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // The issuer's name is only copied here; nothing is signed yet. The caller owns the returned
    // certificate and must sign it with the key that matches this name.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    return certificate;
}

void Sign(X509* certificate, EVP_PKEY* key) {
    Require(X509_sign(certificate, key, EVP_sha256()) > 0, "sign");
}

// Takes a callable that writes to the open file and returns 1 on success, as OpenSSL's PEM
// functions do.
template <class Write> void WritePem(const std::string& fileName, Write write) {
    FILE* file = std::fopen(fileName.c_str(), "w");
    Require(file != nullptr, "write PEM");
    // The result is kept until the file is closed, so that a failure does not leak the handle when
    // Require throws.
    const bool written = write(file) == 1;
    std::fclose(file);
    Require(written, "PEM");
}

void WriteCertificate(const std::string& fileName, X509* certificate) {
    WritePem(fileName, [&](FILE* f) { return PEM_write_X509(f, certificate); });
}

// With a pass phrase the key is encrypted (AES-256-CBC) with it.
void WriteKey(const std::string& fileName, EVP_PKEY* key, const std::string& passphrase) {
    WritePem(fileName, [&](FILE* f) {
        if (passphrase.empty()) {
            return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        }
        return PEM_write_PrivateKey(f, key, EVP_aes_256_cbc(),
                                    reinterpret_cast<const unsigned char*>(passphrase.data()),
                                    static_cast<int>(passphrase.size()), nullptr, nullptr);
    });
}

} // namespace

// Owns the authority's key and certificate. The free functions accept null, so a constructor that
// throws halfway still releases what it had made.
struct TestPki::Keys {
    ~Keys() {
        X509_free(Certificate);
        EVP_PKEY_free(Key);
    }
    EVP_PKEY* Key = nullptr;
    X509* Certificate = nullptr;
};

TestPki::TestPki(const std::string& name) : FKeys(std::make_unique<Keys>()) {
    FKeys->Key = EVP_EC_gen("P-256");
    Require(FKeys->Key != nullptr, "CA key");
    FKeys->Certificate = MakeCertificate(name, FKeys->Key, nullptr, 1, -1, 365);
    // The authority is its own issuer, hence the same certificate twice. CA:TRUE and keyCertSign
    // let a verifier accept it as the signer of others.
    AddExtension(FKeys->Certificate, FKeys->Certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(FKeys->Certificate, FKeys->Certificate, NID_key_usage,
                 "critical,keyCertSign,cRLSign");
    Sign(FKeys->Certificate, FKeys->Key);
    FCAFile = FDir.File("ca.pem");
    WriteCertificate(FCAFile, FKeys->Certificate);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Keys type to delete
// it.
TestPki::~TestPki() = default;

// The names must not be empty, since the first also becomes the common name. Without a selfSigned
// request the authority is the issuer.
TestCertificate TestPki::Issue(const std::vector<std::string>& names, int fromDays, int toDays,
                               bool selfSigned) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Require(key != nullptr, "server key");
    std::string alternativeNames;
    for (const std::string& name : names) {
        alternativeNames += (alternativeNames.empty() ? "" : ",") +
                            (name.starts_with("IP:") ? name : "DNS:" + name);
    }
    X509* issuer = selfSigned ? nullptr : FKeys->Certificate;
    // The counter rises before use, so the first certificate has serial 101, and the authority's
    // own serial 1 is never repeated.
    X509* certificate =
        MakeCertificate(names.front(), key, issuer, 100 + ++FIssued, fromDays, toDays);
    AddExtension(certificate, issuer ? issuer : certificate, NID_subject_alt_name,
                 alternativeNames);
    AddExtension(certificate, issuer ? issuer : certificate, NID_ext_key_usage, "serverAuth");
    return Write(certificate, key, selfSigned, "");
}

TestCertificate TestPki::IssueClient(const std::string& commonName, const std::string& passphrase) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Require(key != nullptr, "client key");
    X509* certificate =
        MakeCertificate(commonName, key, FKeys->Certificate, 100 + ++FIssued, -1, 30);
    AddExtension(certificate, FKeys->Certificate, NID_ext_key_usage, "clientAuth");
    return Write(certificate, key, false, passphrase);
}

// Takes ownership of the certificate and key and frees them once both are on disk. The file names
// use the counter that the caller has just raised: the first pair is certificate1.pem and
// certificate1.key.
TestCertificate TestPki::Write(X509* certificate, EVP_PKEY* key, bool selfSigned,
                               const std::string& passphrase) {
    Sign(certificate, selfSigned ? key : FKeys->Key);
    const std::string stem = FDir.File("certificate" + std::to_string(FIssued));
    TestCertificate result{stem + ".pem", stem + ".key"};
    WriteCertificate(result.CertFile, certificate);
    WriteKey(result.KeyFile, key, passphrase);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

struct TlsServerSession::State {
    ~State() {
        SSL_free(Ssl);
        SSL_CTX_free(Context);
    }
    SSL_CTX* Context = nullptr;
    SSL* Ssl = nullptr;
};

// Must run in the thread that will serve the connection, as the signal mask belongs to the calling
// thread. The socket stays the peer's: SSL_set_fd does not make SSL_free close it, so the peer has
// to outlive the session.
TlsServerSession::TlsServerSession(LoopbackPeer& peer, const TestCertificate& certificate)
    : FState(std::make_unique<State>()) {
    // A client that has gone makes a write fail instead of ending the test process; the
    // signal is blocked in the server's thread only.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // The limit holds for each socket call, so a method that reads repeatedly can take longer in
    // total.
    timeval limit{5, 0};
    ::setsockopt(peer.Socket(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(peer.Socket(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    FState->Context = SSL_CTX_new(TLS_server_method());
    // The certificate goes first: loading the key then also checks that the two belong together.
    Require(SSL_CTX_use_certificate_chain_file(FState->Context, certificate.CertFile.c_str()) ==
                    1 &&
                SSL_CTX_use_PrivateKey_file(FState->Context, certificate.KeyFile.c_str(),
                                            SSL_FILETYPE_PEM) == 1,
            "server certificate");
    // No session tickets: the handshake ends with the server's last write, which keeps the
    // tests' timing exact.
    SSL_CTX_set_num_tickets(FState->Context, 0);
    FState->Ssl = SSL_new(FState->Context);
    SSL_set_fd(FState->Ssl, peer.Socket());
}

TlsServerSession::~TlsServerSession() = default;

// Call before Accept, as the handshake is where the certificate is requested.
void TlsServerSession::RequireClientCertificate(const std::string& caFile) {
    Require(SSL_CTX_load_verify_locations(FState->Context, caFile.c_str(), nullptr) == 1,
            "client CA");
    // Set on the connection, because SSL_new has already copied the context's verify mode. The
    // authorities loaded above are still seen, since the connection uses the context's store.
    SSL_set_verify(FState->Ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
}

std::string TlsServerSession::ClientName() const {
    // A borrowed pointer that must not be freed.
    X509* certificate = SSL_get0_peer_certificate(FState->Ssl);
    if (certificate == nullptr) {
        return "";
    }
    // Zeroed, so that a subject without a common name gives an empty string; a longer name is cut
    // to 255 bytes.
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name,
                              sizeof name);
    return name;
}

bool TlsServerSession::Accept() {
    const bool accepted = SSL_accept(FState->Ssl) == 1;
    // The error queue belongs to the thread and SSL_get_error consults it, so a leftover entry
    // could distort the verdict on a later call.
    ERR_clear_error();
    return accepted;
}

std::string TlsServerSession::ServerName() const {
    const char* name = SSL_get_servername(FState->Ssl, TLSEXT_NAMETYPE_host_name);
    return name ? name : "";
}

bool TlsServerSession::ReceiveUntil(std::string_view text) {
    // Searches everything received so far, so text that arrived with an earlier read is found
    // without waiting, and text split over two reads is found too. Nothing is consumed.
    while (FReceived.find(text) == std::string::npos) {
        if (!ReceiveMore()) {
            return false;
        }
    }
    return true;
}

bool TlsServerSession::ReceiveMore() {
    char chunk[16384];
    size_t count = 0;
    if (SSL_read_ex(FState->Ssl, chunk, sizeof chunk, &count) != 1) {
        ERR_clear_error();
        return false;
    }
    FReceived.append(chunk, count);
    return true;
}

bool TlsServerSession::ReceiveCloseNotify() {
    char chunk[16384];
    size_t count = 0;
    int result;
    while ((result = SSL_read_ex(FState->Ssl, chunk, sizeof chunk, &count)) == 1) {
        FReceived.append(chunk, count);
    }
    // Only a close_notify gives ZERO_RETURN; a bare TCP close or a time-out gives another error.
    // It has to be asked before the queue is cleared.
    const bool notified = SSL_get_error(FState->Ssl, result) == SSL_ERROR_ZERO_RETURN;
    ERR_clear_error();
    return notified;
}

void TlsServerSession::Send(std::string_view bytes) {
    size_t written = 0;
    SSL_write_ex(FState->Ssl, bytes.data(), bytes.size(), &written);
    ERR_clear_error();
}

void TlsServerSession::Shutdown() {
    // A single call sends our close_notify without waiting for the client's; ReceiveCloseNotify
    // does that.
    SSL_shutdown(FState->Ssl);
    ERR_clear_error();
}

} // namespace veltro::test
