// An SMTP sink for the send benchmarks: answers the dialogue on 127.0.0.1, reads the data
// phase in large receives and throws it away, so that the receiving side is never what limits
// a sender. One connection at a time; for each message it prints "message <bytes>" (the bytes
// between the 354 reply and the end-of-data line, the final "." line not counted).
//
// Usage: veltro_bench_sink [port]   (default 25; prints "ready" once it listens)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t ReceiveSize = 1 << 20;
constexpr std::string_view EndOfData = "\r\n.\r\n";

/// One client connection: a receive buffer and the dialogue on it.
class Session {
public:
    explicit Session(int socket) : FSocket(socket), FBuffer(ReceiveSize + 2) {}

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
    /// Answers one command; false after QUIT.
    bool Answer(const std::string& line) {
        const std::string verb = Verb(line);
        if (verb == "EHLO") {
            Reply("250-veltro bench sink\r\n250-PIPELINING\r\n250-8BITMIME\r\n250 SIZE\r\n");
        } else if (verb == "DATA") {
            Reply("354 go ahead\r\n");
            std::printf("message %llu\n", static_cast<unsigned long long>(ReadData()));
            std::fflush(stdout);
            Reply("250 2.0.0 accepted\r\n");
        } else if (verb == "QUIT") {
            Reply("221 bye\r\n");
            return false;
        } else {
            Reply("250 ok\r\n");
        }
        return true;
    }

    static std::string Verb(const std::string& line) {
        std::string verb = line.substr(0, line.find(' '));
        for (char& c : verb) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return verb;
    }

    void Reply(std::string_view text) {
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
        const ssize_t got = ::recv(FSocket, FBuffer.data() + FEnd, ReceiveSize - FEnd, 0);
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
    std::vector<char> FBuffer;
    size_t FStart = 0;
    size_t FEnd = 0;
};

} // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 25;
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
        Session(client).Run();
        ::close(client);
    }
}
