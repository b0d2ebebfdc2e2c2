// The Windows home of the TLS I/O handler: Schannel through SSPI, TLS 1.2 or later, SNI for a
// host name. Schannel is told not to judge the server's certificate (Wine's does not at all):
// the handler builds the chain with CertGetCertificateChain and checks it, the server's name
// and the certificate's use with CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL),
// against the system's roots or, with /CAFILE, against that file's certificates alone: the
// chain must end at one of them. (A chain engine with an exclusive root store would say the
// same; Wine's refuses to be made with one.)
#include "openssl/TlsIOHandler.h"

#include <windows.h>

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>

#include "coders/IdCoderMIME.h"
#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "net/IdSocketHandle.h"
#include "net/IdStackBSDBase.h"
#include "openssl/Crypto.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG ContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                 ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                 ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
constexpr const char* RSClientCertificatesUnavailable =
    "client certificates are not available in the Windows build yet";
constexpr const char* PemBegin = "-----BEGIN CERTIFICATE-----";
constexpr const char* PemEnd = "-----END CERTIFICATE-----";

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

bool IsAddressLiteral(const std::string& host) {
    uint8_t address[16];
    return TIdStackBSDBase::TextToAddress(host, TIdIPVersion::Id_IPv4, address) ||
           TIdStackBSDBase::TextToAddress(host, TIdIPVersion::Id_IPv6, address);
}

std::string StatusText(SECURITY_STATUS status) {
    return SysErrorMessage(static_cast<int>(status));
}

struct TCertificateStatusText {
    HRESULT Status;
    const char* Text;
};

// The certificate problems a user meets most, in the words the Linux program uses (Wine has
// no system text for them).
constexpr TCertificateStatusText CertificateStatusTexts[] = {
    {CERT_E_CN_NO_MATCH, "hostname mismatch"},
    {CERT_E_UNTRUSTEDROOT, "unable to get local issuer certificate"},
    {CERT_E_CHAINING, "unable to get local issuer certificate"},
    {CERT_E_EXPIRED, "certificate has expired"},
    {CERT_E_WRONG_USAGE, "unsupported certificate purpose"},
};

std::string CertificateStatusText(DWORD status) {
    for (const auto& [known, text] : CertificateStatusTexts) {
        if (static_cast<DWORD>(known) == status) {
            return text;
        }
    }
    return StatusText(static_cast<SECURITY_STATUS>(status));
}

std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

/// A certificate store in memory (or a collection of stores), closed when it goes.
class TCertificateStore {
public:
    explicit TCertificateStore(LPCSTR kind = CERT_STORE_PROV_MEMORY)
        : FStore(CertOpenStore(kind, 0, 0, 0, nullptr)) {}
    ~TCertificateStore() { CertCloseStore(FStore, 0); }
    TCertificateStore(const TCertificateStore&) = delete;
    TCertificateStore& operator=(const TCertificateStore&) = delete;
    HCERTSTORE Handle() const { return FStore; }

private:
    HCERTSTORE FStore;
};

/// Adds every PEM certificate of the text to the store; the count added.
int AddPemCertificates(const std::string& pem, HCERTSTORE store) {
    int added = 0;
    for (std::size_t begin = pem.find(PemBegin); begin != std::string::npos;
         begin = pem.find(PemBegin, begin + 1)) {
        const std::size_t end = pem.find(PemEnd, begin);
        if (end == std::string::npos) {
            break;
        }
        const std::string block = pem.substr(begin, end + std::strlen(PemEnd) - begin);
        DWORD length = 0;
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &length, nullptr, nullptr)) {
            continue;
        }
        TIdBytes der(length);
        if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                 CRYPT_STRING_BASE64HEADER, der.data(), &length, nullptr,
                                 nullptr) &&
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), length,
                                             CERT_STORE_ADD_ALWAYS, nullptr)) {
            ++added;
        }
    }
    return added;
}

// Whether the last certificate of the chain (its root) is one of the store's.
bool EndsInStore(PCCERT_CHAIN_CONTEXT chain, HCERTSTORE store) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    if (found != nullptr) {
        CertFreeCertificateContext(found);
    }
    return found != nullptr;
}

std::string ReadWholeFile(const std::string& fileName) {
    FileStream file(fileName, FileMode::fmOpenRead);
    StringStream text;
    text.CopyToEnd(file);
    return text.DataString();
}

} // namespace

struct TlsIOHandler::Session {
    explicit Session(TlsIOHandler& owner) : Owner(owner) {}
    ~Session() {
        if (HasContext) {
            DeleteSecurityContext(&Context);
        }
        if (HasCredentials) {
            FreeCredentialsHandle(&Credentials);
        }
    }
    CredHandle Credentials{};
    bool HasCredentials = false;
    CtxtHandle Context{};
    bool HasContext = false;
    SecPkgContext_StreamSizes Sizes{};
    /// Received from the socket and not yet decrypted.
    TIdBytes Encrypted;
    bool Established = false;
    /// After a fatal error nothing more may be sent, not even close_notify.
    bool Broken = false;
    TlsIOHandler& Owner;

    /// Waits (within the handshake's deadline) for more of the server's handshake and adds
    /// it to Encrypted; a time-out, a failure or a closed connection fails the handshake.
    void ReceiveHandshakeBytes(Clock::time_point deadline, int32_t limit);
    /// The chain and the host name of the server's certificate, unless verification is off.
    void VerifyServer();
    /// What is wrong with the server certificate's chain or name; empty when nothing is. With
    /// /CAFILE the file's certificates are the only roots: the chain must end at one of them.
    std::string ChainProblem(PCCERT_CONTEXT certificate);
    /// The PEM certificates of CAFile into the store; none, or no file, fails the handshake.
    void LoadCAFile(HCERTSTORE roots);
    std::string TrustProblem(DWORD errors, bool ownRoots);
    std::string SslPolicyProblem(PCCERT_CHAIN_CONTEXT chain, bool ownRoots);
    /// Sends the whole record, bounded by the send time-out.
    void SendRecord(std::span<const uint8_t> record);
    /// Decrypts the first whole record of Encrypted into the receive queue: the byte count,
    /// 0 when no whole record is there, -1 after the peer's close_notify.
    int32_t DecryptReceived();
};

void TlsIOHandler::Session::ReceiveHandshakeBytes(Clock::time_point deadline, int32_t limit) {
    int32_t count = 0;
    try {
        if (!Owner.Endpoint()->IsReadable(RemainingMs(deadline))) {
            Owner.FailHandshake("no answer from the server within " + std::to_string(limit) +
                                " ms during the TLS handshake");
        }
        Owner.FReceiveChunk.resize(static_cast<size_t>(Owner.RecvBufferSize()));
        count = Owner.Endpoint()->ReceiveInto(Owner.FReceiveChunk);
    } catch (const EIdSocketError& failure) {
        Owner.FailHandshake("the connection failed during the TLS handshake: " + failure.Message());
    }
    if (count <= 0) {
        Owner.FailHandshake("the server closed the connection during the TLS handshake");
    }
    Encrypted.insert(Encrypted.end(), Owner.FReceiveChunk.begin(),
                     Owner.FReceiveChunk.begin() + count);
}

void TlsIOHandler::Session::VerifyServer() {
    if (!Owner.FVerifyPeer) {
        return;
    }
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesA(&Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) !=
            SEC_E_OK ||
        certificate == nullptr) {
        Owner.FailHandshake("certificate verification failed: the server sent no certificate");
    }
    const std::string problem = ChainProblem(certificate);
    CertFreeCertificateContext(certificate);
    if (!problem.empty()) {
        Owner.FailHandshake("certificate verification failed: " + problem + " (checked against \"" +
                            Owner.Host() + "\")");
    }
}

std::string TlsIOHandler::Session::ChainProblem(PCCERT_CONTEXT certificate) {
    TCertificateStore roots;
    const bool ownRoots = !Owner.FCAFile.empty();
    if (ownRoots) {
        LoadCAFile(roots.Handle());
    }
    // The chain may use what the server sent and the file's certificates.
    TCertificateStore available(CERT_STORE_PROV_COLLECTION);
    CertAddStoreToCollection(available.Handle(), certificate->hCertStore, 0, 0);
    CertAddStoreToCollection(available.Handle(), roots.Handle(), 0, 0);
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, available.Handle(), &chainPara, 0,
                                 nullptr, &chain)) {
        return StatusText(static_cast<SECURITY_STATUS>(GetLastError()));
    }
    std::string problem;
    if (ownRoots && !EndsInStore(chain, roots.Handle())) {
        problem = "the chain does not end at a certificate of \"" + Owner.FCAFile + "\"";
    } else {
        problem = TrustProblem(chain->TrustStatus.dwErrorStatus, ownRoots);
    }
    if (problem.empty()) {
        problem = SslPolicyProblem(chain, ownRoots);
    }
    CertFreeCertificateChain(chain);
    return problem;
}

void TlsIOHandler::Session::LoadCAFile(HCERTSTORE roots) {
    std::string pem;
    try {
        pem = ReadWholeFile(Owner.FCAFile);
    } catch (const EStreamError& failure) {
        Owner.FailHandshake("cannot load the certificate authorities of \"" + Owner.FCAFile +
                            "\": " + failure.Message());
    }
    if (AddPemCertificates(pem, roots) == 0) {
        Owner.FailHandshake("cannot load the certificate authorities of \"" + Owner.FCAFile +
                            "\": no PEM certificate in it");
    }
}

// The chain's own verdict, read here rather than trusted to the policy (Wine's SSL policy lets
// a chain without a known root pass). With roots of the program's own, a root the system does
// not know is one of them (checked before); whether revocation could be checked is not asked.
std::string TlsIOHandler::Session::TrustProblem(DWORD errors, bool ownRoots) {
    DWORD accepted = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    if (ownRoots) {
        accepted |= CERT_TRUST_IS_UNTRUSTED_ROOT;
    }
    errors &= ~accepted;
    if (errors == 0) {
        return std::string();
    }
    if ((errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0) {
        return "unable to get local issuer certificate";
    }
    if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
        return "certificate has expired";
    }
    if ((errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0) {
        return "unsupported certificate purpose";
    }
    char status[16];
    std::snprintf(status, sizeof status, "%08lX", static_cast<unsigned long>(errors));
    return std::string("the chain is not trusted (status 0x") + status + ")";
}

// The chain, the server's name and the certificate's use as CERT_CHAIN_POLICY_SSL judges them;
// with roots of the program's own (checked before), a root the system does not know is one of
// them.
std::string TlsIOHandler::Session::SslPolicyProblem(PCCERT_CHAIN_CONTEXT chain, bool ownRoots) {
    std::wstring serverName = Wide(Owner.Host());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
    extra.cbSize = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    extra.fdwChecks = ownRoots ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
    extra.pwszServerName = serverName.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &extra;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
        return StatusText(static_cast<SECURITY_STATUS>(GetLastError()));
    }
    return status.dwError == 0 ? std::string() : CertificateStatusText(status.dwError);
}

void TlsIOHandler::Session::SendRecord(std::span<const uint8_t> record) {
    Owner.ApplySendTimeout();
    for (std::size_t offset = 0; offset < record.size();) {
        try {
            offset += static_cast<std::size_t>(Owner.Endpoint()->SendFrom(record.subspan(offset)));
        } catch (const EIdSocketError& e) {
            // The send time-out passed without the peer taking a byte.
            RaiseIf<EIdReadTimeout>(e.SocketErrorCode() == SocketErrorCode::WouldBlock,
                                    RSReadTimeout);
            throw;
        }
    }
}

int32_t TlsIOHandler::Session::DecryptReceived() {
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(Encrypted.size()), SECBUFFER_DATA, Encrypted.data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc list{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&Context, &list, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        return 0;
    }
    if (status == SEC_I_CONTEXT_EXPIRED) {
        // close_notify: the peer ended in order, as a plain connection's end of stream.
        Encrypted.clear();
        return -1;
    }
    if (status != SEC_E_OK) {
        Broken = true;
        RaiseError<EIdOpenSSLError>("TLS connection failed: " + StatusText(status));
    }
    TIdBytes plain;
    std::size_t extra = 0;
    for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA) {
            const auto* bytes = static_cast<const uint8_t*>(buffer.pvBuffer);
            plain.assign(bytes, bytes + buffer.cbBuffer);
        } else if (buffer.BufferType == SECBUFFER_EXTRA) {
            extra = buffer.cbBuffer;
        }
    }
    Encrypted.erase(Encrypted.begin(), Encrypted.end() - static_cast<std::ptrdiff_t>(extra));
    const auto count = static_cast<int32_t>(plain.size());
    if (count > 0) {
        Owner.QueueReceivedBytes(plain, count);
    }
    // An empty record (or one of another kind) asks for the next.
    return count > 0 ? count : (Encrypted.empty() ? 0 : DecryptReceived());
}

TlsIOHandler::TlsIOHandler(Component* owner) : TIdSSLIOHandlerSocketBase(owner) {}

TlsIOHandler::~TlsIOHandler() {
    if (IsOpen()) {
        CloseHandler();
    }
}

std::string TlsIOHandler::SessionDescription() const {
    if (!FSession || !FSession->Established) {
        return std::string();
    }
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesA(&FSession->Context, SECPKG_ATTR_CONNECTION_INFO, &info) !=
        SEC_E_OK) {
        return "TLS";
    }
    return (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0 ? "TLSv1.3" : "TLSv1.2";
}

// Schannel takes a client certificate from a certificate store with its key in CNG, not from
// PEM files: the Windows build refuses /CERT and /KEY before connecting.
void TlsIOHandler::CheckCertificateFile(const std::string&) {
    RaiseError<EIdTLSClientCertificateError>(RSClientCertificatesUnavailable);
}

void TlsIOHandler::CheckKeyFile(const std::string&, const std::string&) {
    RaiseError<EIdTLSClientCertificateError>(RSClientCertificatesUnavailable);
}

void TlsIOHandler::ConfigureSession() {
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry{};
    char package[] = UNISP_NAME_A;
    const SECURITY_STATUS status =
        AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                  nullptr, nullptr, &FSession->Credentials, &expiry);
    if (status != SEC_E_OK) {
        FailHandshake("TLS negotiation failed: " + StatusText(status));
    }
    FSession->HasCredentials = true;
}

void TlsIOHandler::NegotiateTLS() {
    RaiseUnless<EIdNotConnected>(HasSocket(), RSNotConnected);
    EndSession(false);
    FSession = std::make_unique<Session>(*this);
    ConfigureSession();
    const int32_t limit = ReadTimeout() > 0 ? ReadTimeout() : FHandshakeTimeout;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
    // RFC 6066: no server name indication for an address literal.
    std::string target = IsAddressLiteral(Host()) ? std::string() : Host();
    Session& session = *FSession;
    for (;;) {
        SecBuffer input[2] = {{static_cast<unsigned long>(session.Encrypted.size()),
                               SECBUFFER_TOKEN, session.Encrypted.data()},
                              {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inputList{SECBUFFER_VERSION, 2, input};
        SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outputList{SECBUFFER_VERSION, 1, &output};
        ULONG attributes = 0;
        const SECURITY_STATUS status = InitializeSecurityContextA(
            &session.Credentials, session.HasContext ? &session.Context : nullptr,
            target.empty() ? nullptr : target.data(), ContextRequest, 0, 0,
            session.HasContext ? &inputList : nullptr, 0, &session.Context, &outputList,
            &attributes, nullptr);
        session.HasContext = true;
        if (output.pvBuffer != nullptr) {
            const TIdBytes token(static_cast<uint8_t*>(output.pvBuffer),
                                 static_cast<uint8_t*>(output.pvBuffer) + output.cbBuffer);
            FreeContextBuffer(output.pvBuffer);
            try {
                session.SendRecord(token);
            } catch (const EIdSocketError& failure) {
                FailHandshake("the connection failed during the TLS handshake: " +
                              failure.Message());
            }
        }
        if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
            // What the server sent beyond this step stays for the next one.
            const std::size_t extra =
                input[1].BufferType == SECBUFFER_EXTRA ? input[1].cbBuffer : 0;
            session.Encrypted.erase(session.Encrypted.begin(),
                                    session.Encrypted.end() - static_cast<std::ptrdiff_t>(extra));
        } else if (status != SEC_E_INCOMPLETE_MESSAGE) {
            FailHandshake("TLS negotiation failed: " + StatusText(status));
        }
        if (status == SEC_E_OK) {
            break;
        }
        if (status == SEC_E_INCOMPLETE_MESSAGE || session.Encrypted.empty()) {
            session.ReceiveHandshakeBytes(deadline, limit);
        }
    }
    QueryContextAttributesA(&session.Context, SECPKG_ATTR_STREAM_SIZES, &session.Sizes);
    session.Established = true;
    session.VerifyServer();
    CheckPinnedKey();
}

void TlsIOHandler::CheckPinnedKey() {
    if (FPinnedKeys.empty()) {
        return;
    }
    PCCERT_CONTEXT certificate = nullptr;
    TIdBytes der;
    if (QueryContextAttributesA(&FSession->Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &certificate) == SEC_E_OK &&
        certificate != nullptr) {
        DWORD length = 0;
        CERT_PUBLIC_KEY_INFO* key = &certificate->pCertInfo->SubjectPublicKeyInfo;
        if (CryptEncodeObject(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, nullptr, &length)) {
            der.resize(length);
            CryptEncodeObject(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, der.data(), &length);
            der.resize(length);
        }
        CertFreeCertificateContext(certificate);
    }
    if (der.empty()) {
        FailHandshake("the server's public key cannot be read to compare with the pinned keys");
    }
    const TIdBytes digest = Digest(TIdDigest::dgSHA256, der);
    const std::string key =
        TIdEncoder::EncodeTextWith<TIdEncoderMIME>(std::string(digest.begin(), digest.end()));
    for (const std::string& pin : FPinnedKeys) {
        if (pin == key) {
            return;
        }
    }
    FailHandshake("the server's public key (sha256//" + key + ") matches none of the pinned keys");
}

void TlsIOHandler::FailHandshake(const std::string& reason) {
    // A connection whose handshake broke off cannot carry anything else, not even QUIT.
    FSession->Broken = true;
    CloseHandler();
    RaiseError<EIdTLSClientTLSHandShakeFailed>(std::string(RSTLSSSLSSLNotAvailable) + "\r\n" +
                                               reason);
}

int32_t TlsIOHandler::ReceiveIntoQueue(bool raiseWhenDisconnected, int32_t timeoutMs) {
    if (!FSession) {
        return TIdSSLIOHandlerSocketBase::ReceiveIntoQueue(raiseWhenDisconnected, timeoutMs);
    }
    if (!HasOpenMarker()) {
        RaiseIf<EIdException>(raiseWhenDisconnected, RSNotConnected);
        return 0;
    }
    return ReceiveDecrypted(timeoutMs);
}

int32_t TlsIOHandler::ReceiveDecrypted(int32_t timeoutMs) {
    Session& session = *FSession;
    // A record that comes a byte at a time must not stretch the wait: it is one wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!session.Encrypted.empty()) {
            const int32_t count = session.DecryptReceived();
            if (count != 0) {
                return count < 0 ? 0 : count;
            }
        }
        if (!Endpoint()->IsReadable(timeoutMs == TimeoutInfinite ? TimeoutInfinite
                                                                 : RemainingMs(deadline))) {
            return -1;
        }
        FReceiveChunk.resize(static_cast<size_t>(RecvBufferSize()));
        const int32_t received = Endpoint()->ReceiveInto(FReceiveChunk);
        if (received == 0) {
            // The peer closed without close_notify.
            session.Broken = true;
            return 0;
        }
        session.Encrypted.insert(session.Encrypted.end(), FReceiveChunk.begin(),
                                 FReceiveChunk.begin() + received);
    }
}

bool TlsIOHandler::WaitUntilReadable(int32_t timeoutMs) {
    if (FSession && !FSession->Encrypted.empty()) {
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
    RaiseUnless<EIdNotConnected>(HasSocket() && FSession, RSNotConnected);
    const SecPkgContext_StreamSizes& sizes = FSession->Sizes;
    TIdBytes record(sizes.cbHeader + sizes.cbMaximumMessage + sizes.cbTrailer);
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t count =
            std::min<std::size_t>(bytes.size() - offset, sizes.cbMaximumMessage);
        std::memcpy(record.data() + sizes.cbHeader, bytes.data() + offset, count);
        SecBuffer buffers[4] = {
            {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {static_cast<unsigned long>(count), SECBUFFER_DATA, record.data() + sizes.cbHeader},
            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + count},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc list{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&FSession->Context, 0, &list, 0);
        if (status != SEC_E_OK) {
            FSession->Broken = true;
            RaiseError<EIdOpenSSLError>("TLS connection failed: " + StatusText(status));
        }
        FSession->SendRecord(std::span<const uint8_t>(
            record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer));
        AddWork(TWorkMode::wmWrite, static_cast<int64_t>(count));
        offset += count;
    }
}

void TlsIOHandler::CloseHandler() {
    EndSession(!PeerClosed());
    TIdSSLIOHandlerSocketBase::CloseHandler();
}

void TlsIOHandler::EndSession(bool notifyPeer) {
    if (!FSession) {
        return;
    }
    Session& session = *FSession;
    if (notifyPeer && !session.Broken && session.Established && HasSocket()) {
        // One attempt: close_notify goes out if the socket takes it; the peer's own
        // close_notify is not waited for, and a failure here changes nothing.
        DWORD shutdown = SCHANNEL_SHUTDOWN;
        SecBuffer control{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
        SecBufferDesc controlList{SECBUFFER_VERSION, 1, &control};
        SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outputList{SECBUFFER_VERSION, 1, &output};
        ULONG attributes = 0;
        if (ApplyControlToken(&session.Context, &controlList) == SEC_E_OK &&
            InitializeSecurityContextA(&session.Credentials, &session.Context, nullptr,
                                       ContextRequest, 0, 0, nullptr, 0, &session.Context,
                                       &outputList, &attributes, nullptr) >= 0 &&
            output.pvBuffer != nullptr) {
            const TIdBytes token(static_cast<uint8_t*>(output.pvBuffer),
                                 static_cast<uint8_t*>(output.pvBuffer) + output.cbBuffer);
            Endpoint()->SendFrom(token);
        }
        if (output.pvBuffer != nullptr) {
            FreeContextBuffer(output.pvBuffer);
        }
    }
    FSession.reset();
}
