// The limit of the TLS send benchmark: the minimal sender (RawSender.h) starts TLS with
// STARTTLS (TLS 1.2 or later, OpenSSL's default choices), verifies the sink's certificate for
// "localhost" against a CA file, and pushes the pre-built message in TLS writes of 1 MiB,
// every record of a block in one call (no partial writes): the raw TLS push of the encoded
// bytes.
//
// Usage: veltro_bench_raw_tls_send <port> <message file> <CA file>
#include "RawSender.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char* TlsHost = "localhost";

/// OpenSSL's reason for the last failure, its error queue emptied.
std::string TlsReason() {
    std::string reason;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason += reason.empty() ? text : std::string("; ") + text;
    }
    return reason;
}

class TlsSender : public RawSender {
public:
    using RawSender::RawSender;
    ~TlsSender() override {
        if (FTls != nullptr) {
            SSL_shutdown(FTls.get());
        }
    }
    TlsSender(const TlsSender&) = delete;
    TlsSender& operator=(const TlsSender&) = delete;

    /// The TLS handshake on the connection; the peer must hold a certificate for TlsHost
    /// issued by an authority of the CA file.
    void StartTls(const char* caFile) {
        FContext.reset(SSL_CTX_new(TLS_client_method()));
        if (FContext == nullptr ||
            SSL_CTX_set_min_proto_version(FContext.get(), TLS1_2_VERSION) != 1 ||
            SSL_CTX_load_verify_locations(FContext.get(), caFile, nullptr) != 1) {
            throw std::runtime_error("cannot set up TLS: " + TlsReason());
        }
        SSL_CTX_set_verify(FContext.get(), SSL_VERIFY_PEER, nullptr);
        FTls.reset(SSL_new(FContext.get()));
        if (FTls == nullptr || SSL_set_fd(FTls.get(), Socket()) != 1 ||
            // SSL_set_tlsext_host_name spelled out: the macro casts in the old style.
            SSL_ctrl(FTls.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(TlsHost)) != 1 ||
            SSL_set1_host(FTls.get(), TlsHost) != 1) {
            throw std::runtime_error("cannot set up TLS: " + TlsReason());
        }
        if (SSL_connect(FTls.get()) != 1) {
            const long verified = SSL_get_verify_result(FTls.get());
            throw std::runtime_error(
                "TLS handshake failed: " +
                (verified != X509_V_OK ? X509_verify_cert_error_string(verified) : TlsReason()));
        }
    }

protected:
    void Send(const char* data, size_t size) override {
        if (FTls == nullptr) {
            RawSender::Send(data, size);
        } else if (size > 0 && SSL_write(FTls.get(), data, static_cast<int>(size)) <= 0) {
            throw std::runtime_error("TLS send failed: " + TlsReason());
        }
    }

    char ReadByte() override {
        if (FTls == nullptr) {
            return RawSender::ReadByte();
        }
        char c = 0;
        if (SSL_read(FTls.get(), &c, 1) != 1) {
            throw std::runtime_error("connection closed");
        }
        return c;
    }

private:
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> FContext{nullptr, SSL_CTX_free};
    std::unique_ptr<SSL, decltype(&SSL_free)> FTls{nullptr, SSL_free};
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: veltro_bench_raw_tls_send <port> <message file> <CA file>\n");
        return 2;
    }
    // A sink that goes away while TLS writes is a failure to report, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        TlsSender sender(std::atoi(argv[1]));
        sender.Exchange("", "220");
        sender.Exchange("EHLO bench\r\n", "250");
        sender.Exchange("STARTTLS\r\n", "220");
        sender.StartTls(argv[3]);
        sender.Exchange("EHLO bench\r\n", "250");
        sender.Deliver(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltro_bench_raw_tls_send: %s\n", e.what());
        return 1;
    }
    return 0;
}
