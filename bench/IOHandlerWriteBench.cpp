// Writing message lines through the I/O handler to a loopback peer that discards them:
// with write buffering (one send per threshold) against one send per line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "net/IdIOHandlerStack.h"

namespace {

// Accepts one connection on 127.0.0.1 and reads everything until the client closes.
class DiscardPeer {
public:
    DiscardPeer() : FListener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // sin_port stays 0 from the braces, so bind picks a free port, which getsockname then
        // reads back into the same struct.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(FListener, 1);
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        // The socket already listens here, so a client may connect before this thread reaches
        // accept.
        FThread = std::thread([this] {
            const int peer = ::accept(FListener, nullptr, nullptr);
            char buffer[65536];
            while (::recv(peer, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(peer);
        });
    }
    ~DiscardPeer() {
        // Returns only once the accepted connection has ended; with no client, or one still open,
        // it blocks.
        FThread.join();
        ::close(FListener);
    }
    uint16_t Port() const { return FPort; }

private:
    int FListener;
    uint16_t FPort = 0;
    std::thread FThread;
};

constexpr int LinesPerRun = 100000;

void WriteLines(benchmark::State& state, int32_t threshold) {
    // Declared before the handler, so it is destroyed after it.
    DiscardPeer peer;
    TIdIOHandlerStack handler;
    handler.SetHost("127.0.0.1");
    handler.SetPort(peer.Port());
    handler.OpenHandler();
    const std::string line(76, 'B');
    for (auto _ : state) {
        if (threshold > 0) {
            handler.StartWriteBuffering(threshold);
        }
        for (int i = 0; i < LinesPerRun; ++i) {
            handler.WriteLine(line);
        }
        // Finishing stays inside the timed loop, so its cost counts in each iteration.
        if (threshold > 0) {
            handler.FinishWriteBuffering();
        }
    }
    // 78 is the 76 characters of the line plus CR LF, so one iteration counts 100000 * 78 =
    // 7,800,000 bytes.
    state.SetBytesProcessed(state.iterations() * LinesPerRun * 78);
    // Must come before the peer's destructor, whose join waits for the end of this connection.
    handler.CloseHandler();
}

void BM_WriteLineBuffered32K(benchmark::State& state) {
    // At 78 bytes a line, the threshold is reached after about 420 lines.
    WriteLines(state, 32768);
}

void BM_WriteLineUnbuffered(benchmark::State& state) {
    // A threshold of 0 skips both the start and the finish of buffering.
    WriteLines(state, 0);
}

} // namespace

BENCHMARK(BM_WriteLineBuffered32K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLineUnbuffered)->Unit(benchmark::kMillisecond);
