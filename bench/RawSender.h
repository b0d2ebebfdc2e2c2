// The minimal SMTP sender of the send benchmarks' ceilings: the dialogue and a message file,
// already in its wire form (CR LF line ends, dots doubled, ending with CR LF), handed to the
// connection in large writes. It does the least any sender must.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// A connection to 127.0.0.1 that speaks SMTP in plain text; a descendant may carry it over
/// another layer (TLS) by overriding Send and ReadByte.
class RawSender {
public:
    static constexpr size_t WriteSize = 1 << 20;

    explicit RawSender(int port) : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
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
    virtual ~RawSender() { ::close(FSocket); }
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;

    /// Sends the command (if any) and checks that the reply has the expected code.
    void Exchange(std::string_view command, std::string_view code) {
        Send(command.data(), command.size());
        const std::string reply = ReadReply();
        if (reply.compare(0, code.size(), code) != 0) {
            throw std::runtime_error("unexpected reply: " + reply);
        }
    }

    /// The transaction after EHLO: the envelope, the message file as the data, and QUIT.
    void Deliver(const char* path) {
        Exchange("MAIL FROM:<alice@example.org>\r\n", "250");
        Exchange("RCPT TO:<bob@example.org>\r\n", "250");
        Exchange("DATA\r\n", "354");
        SendFile(path);
        Exchange(".\r\n", "250");
        Exchange("QUIT\r\n", "221");
    }

protected:
    int Socket() const { return FSocket; }

    virtual void Send(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(FSocket, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                throw std::runtime_error("send failed");
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
    }

    /// One byte of a reply; reading no further than the reply leaves what follows it (a TLS
    /// handshake after STARTTLS) unread.
    virtual char ReadByte() {
        char c = 0;
        if (::recv(FSocket, &c, 1, 0) != 1) {
            throw std::runtime_error("connection closed");
        }
        return c;
    }

private:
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

    /// The last line of the next reply (continuation lines have "-" after the code).
    std::string ReadReply() {
        for (;;) {
            std::string line;
            char c = 0;
            while (c != '\n') {
                c = ReadByte();
                line += c;
            }
            if (line.size() < 4 || line[3] != '-') {
                return line;
            }
        }
    }

    int FSocket;
};
