// The ceiling of the send benchmarks: a minimal SMTP sender that pushes a message file, already
// in its wire form (CR LF line ends, dots doubled, ending with CR LF), in large writes. It does
// the least any sender must: the dialogue, reading the file and handing it to the socket.
//
// Usage: veltro_bench_raw_send <port> <message file>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t WriteSize = 1 << 20;

class Sender {
public:
    explicit Sender(int port) : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect");
        }
        const int yes = 1;
        ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    ~Sender() { ::close(FSocket); }

    /// Sends the command (if any) and checks that the reply has the expected code.
    void Exchange(std::string_view command, std::string_view code) {
        Send(command.data(), command.size());
        const std::string reply = ReadReply();
        if (reply.compare(0, code.size(), code) != 0) {
            throw std::runtime_error("unexpected reply: " + reply);
        }
    }

    void SendFile(const char* path) {
        const int file = ::open(path, O_RDONLY);
        if (file < 0) {
            throw std::runtime_error(std::string("cannot open ") + path);
        }
        std::vector<char> block(WriteSize);
        for (;;) {
            const ssize_t got = ::read(file, block.data(), block.size());
            if (got <= 0) {
                break;
            }
            Send(block.data(), static_cast<size_t>(got));
        }
        ::close(file);
    }

private:
    void Send(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(FSocket, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                throw std::runtime_error("send failed");
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
    }

    /// The last line of the next reply (continuation lines have "-" after the code).
    std::string ReadReply() {
        for (;;) {
            std::string line;
            char c = 0;
            while (c != '\n') {
                if (::recv(FSocket, &c, 1, 0) != 1) {
                    throw std::runtime_error("connection closed");
                }
                line += c;
            }
            if (line.size() < 4 || line[3] != '-') {
                return line;
            }
        }
    }

    int FSocket;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: veltro_bench_raw_send <port> <message file>\n");
        return 2;
    }
    try {
        Sender sender(std::atoi(argv[1]));
        sender.Exchange("", "220");
        sender.Exchange("EHLO bench\r\n", "250");
        sender.Exchange("MAIL FROM:<alice@example.org>\r\n", "250");
        sender.Exchange("RCPT TO:<bob@example.org>\r\n", "250");
        sender.Exchange("DATA\r\n", "354");
        sender.SendFile(argv[2]);
        sender.Exchange(".\r\n", "250");
        sender.Exchange("QUIT\r\n", "221");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltro_bench_raw_send: %s\n", e.what());
        return 1;
    }
    return 0;
}
