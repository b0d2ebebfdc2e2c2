// An SMTP sink for the send benchmarks: answers the dialogue on 127.0.0.1, reads the data
// phase in large receives and throws it away, so that the receiving side is never what limits
// a sender. One connection at a time; for each message it prints "message <bytes>" (the bytes
// between the 354 reply and the end-of-data line, the final "." line not counted; or the
// octets of its BDAT chunks, RFC 3030, which it offers as CHUNKING).
//
// With --tls it offers STARTTLS (TLS 1.2 or later, OpenSSL's default choices, so the cipher is
// the one a real server picks), takes no mail before TLS is up, reads the data through TLS in
// the same large reads, and adds the protocol and cipher to each line:
// "message <bytes> TLSv1.3 TLS_AES_256_GCM_SHA384".
//
// Usage: veltro_bench_sink [port] [--tls CERT KEY]   (default port 25; prints "ready" once it
// listens)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr size_t ReceiveSize = 1 << 20;
constexpr std::string_view EndOfData = "\r\n.\r\n";

using SslContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslConnection = std::unique_ptr<SSL, decltype(&SSL_free)>;

/// The server side of TLS with the certificate chain and key of the files; exits on failure.
SslContext MakeTlsContext(const char* certificate, const char* key) {
    SslContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (context == nullptr || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(context.get(), certificate) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), key, SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        std::exit(1);
    }
    // Whole socket reads instead of one record header and body at a time.
    SSL_CTX_set_read_ahead(context.get(), 1);
    SSL_CTX_set_default_read_buffer_len(context.get(), ReceiveSize);
    return context;
}

/// One client connection: a receive buffer and the dialogue on it, plain or over TLS.
class Session {
public:
    /// With a TLS context the session offers STARTTLS and refuses mail before it.
    Session(int socket, SSL_CTX* tls)
        : FSocket(socket), FTlsContext(tls), FBuffer(ReceiveSize + 2) {}

    void Run() {
        Reply("220 veltro bench sink\r\n");
        std::string line;
        while (ReadLine(line)) {
            if (!Answer(line)) {
                return;
            }
        }
    }

private:
    /// Answers one command; false after QUIT or a failed handshake.
    bool Answer(const std::string& line) {
        const std::string verb = Verb(line);
        const bool needsTls = FTlsContext != nullptr && FTls == nullptr;
        if (verb == "EHLO") {
            Reply(needsTls ? "250-veltro bench sink\r\n250-PIPELINING\r\n250-8BITMIME\r\n"
                             "250-CHUNKING\r\n250-SIZE\r\n250 STARTTLS\r\n"
                           : "250-veltro bench sink\r\n250-PIPELINING\r\n250-8BITMIME\r\n"
                             "250-CHUNKING\r\n250 SIZE\r\n");
        } else if (verb == "STARTTLS" && needsTls) {
            Reply("220 ready\r\n");
            return StartTls();
        } else if (verb == "MAIL" && needsTls) {
            Reply("530 5.7.0 Must issue a STARTTLS command first\r\n");
        } else if (verb == "DATA") {
            Reply("354 go ahead\r\n");
            Delivered(ReadData());
        } else if (verb == "BDAT") {
            char* end = nullptr;
            const uint64_t size = std::strtoull(line.c_str() + 4, &end, 10);
            const bool last = std::strstr(end, "LAST") != nullptr;
            if (!SkipChunk(size)) {
                return false;
            }
            FChunked += size;
            if (last) {
                Delivered(std::exchange(FChunked, 0));
            } else {
                Reply("250 2.0.0 chunk taken\r\n");
            }
        } else if (verb == "QUIT") {
            Reply("221 bye\r\n");
            if (FTls != nullptr) {
                SSL_shutdown(FTls.get());
            }
            return false;
        } else {
            Reply("250 ok\r\n");
        }
        return true;
    }

    /// Prints the message's size and accepts it.
    void Delivered(uint64_t size) {
        std::printf("message %llu%s\n", static_cast<unsigned long long>(size),
                    Protection().c_str());
        std::fflush(stdout);
        Reply("250 2.0.0 accepted\r\n");
    }

    /// Reads and drops the octets of a BDAT chunk; false at the end of the connection.
    bool SkipChunk(uint64_t size) {
        for (;;) {
            const size_t pending = FEnd - FStart;
            if (pending >= size) {
                FStart += static_cast<size_t>(size);
                return true;
            }
            size -= pending;
            FStart = FEnd = 0;
            if (!Receive()) {
                return false;
            }
        }
    }

    /// The TLS handshake on the socket; false (and the reason on standard error) if it fails.
    bool StartTls() {
        // What the client sent before the handshake is not trusted (RFC 3207).
        FStart = FEnd = 0;
        SslConnection tls(SSL_new(FTlsContext), SSL_free);
        if (tls == nullptr || SSL_set_fd(tls.get(), FSocket) != 1 || SSL_accept(tls.get()) != 1) {
            std::fprintf(stderr, "veltro_bench_sink: TLS handshake failed\n");
            ERR_print_errors_fp(stderr);
            return false;
        }
        FTls = std::move(tls);
        return true;
    }

    /// " <protocol> <cipher>" of the TLS connection, empty for a plain one.
    std::string Protection() const {
        if (FTls == nullptr) {
            return "";
        }
        return std::string(" ") + SSL_get_version(FTls.get()) + " " +
               SSL_get_cipher_name(FTls.get());
    }

    static std::string Verb(const std::string& line) {
        std::string verb = line.substr(0, line.find(' '));
        for (char& c : verb) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return verb;
    }

    void Reply(std::string_view text) {
        if (FTls != nullptr) {
            SSL_write(FTls.get(), text.data(), static_cast<int>(text.size()));
            return;
        }
        while (!text.empty()) {
            const ssize_t sent = ::send(FSocket, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return;
            }
            text.remove_prefix(static_cast<size_t>(sent));
        }
    }

    /// Appends one receive to the pending bytes; false at the end of the connection.
    bool Receive() {
        if (FEnd >= ReceiveSize) {
            return false;
        }
        char* space = FBuffer.data() + FEnd;
        const size_t room = ReceiveSize - FEnd;
        const ssize_t got = FTls != nullptr ? SSL_read(FTls.get(), space, static_cast<int>(room))
                                            : ::recv(FSocket, space, room, 0);
        if (got <= 0) {
            return false;
        }
        FEnd += static_cast<size_t>(got);
        return true;
    }

    /// Moves the pending bytes to the front of the buffer.
    void Compact() {
        std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
        FEnd -= FStart;
        FStart = 0;
    }

    bool ReadLine(std::string& line) {
        for (;;) {
            const char* begin = FBuffer.data() + FStart;
            const void* lf = std::memchr(begin, '\n', FEnd - FStart);
            if (lf != nullptr) {
                const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - begin);
                line.assign(begin, length > 0 && begin[length - 1] == '\r' ? length - 1 : length);
                FStart += length + 1;
                return true;
            }
            Compact();
            if (!Receive()) {
                return false;
            }
        }
    }

    /// Reads the data phase up to and including the end-of-data line and returns the size
    /// of the message: the bytes before the final ".", its CR LF included. The data is read
    /// as if a CR LF came first, so that an empty message ends at the first line too.
    uint64_t ReadData() {
        Compact();
        std::memmove(FBuffer.data() + 2, FBuffer.data(), FEnd);
        std::memcpy(FBuffer.data(), "\r\n", 2);
        FEnd += 2;
        uint64_t dropped = 0;
        for (;;) {
            const std::string_view pending(FBuffer.data() + FStart, FEnd - FStart);
            const size_t at = pending.find(EndOfData);
            if (at != std::string_view::npos) {
                FStart += at + EndOfData.size();
                return dropped + at;
            }
            // Keep the last bytes: the end of data may straddle two receives.
            const size_t keep = std::min(pending.size(), EndOfData.size() - 1);
            dropped += pending.size() - keep;
            FStart = FEnd - keep;
            Compact();
            if (!Receive()) {
                return dropped;
            }
        }
    }

    int FSocket;
    SSL_CTX* FTlsContext;
    SslConnection FTls{nullptr, SSL_free};
    std::vector<char> FBuffer;
    size_t FStart = 0;
    size_t FEnd = 0;
    /// Octets of the BDAT chunks of the message so far.
    uint64_t FChunked = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 25;
    SslContext tls(nullptr, SSL_CTX_free);
    if (argc > 2) {
        if (argc != 5 || std::strcmp(argv[2], "--tls") != 0) {
            std::fprintf(stderr, "usage: veltro_bench_sink [port] [--tls CERT KEY]\n");
            return 2;
        }
        tls = MakeTlsContext(argv[3], argv[4]);
    }
    // A client that goes away while TLS writes must not end the sink.
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("veltro_bench_sink");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        Session(client, tls.get()).Run();
        ::close(client);
    }
}
