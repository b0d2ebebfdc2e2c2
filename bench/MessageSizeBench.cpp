// What declaring the size costs before MAIL FROM: MessageDataSize against writing the same
// message into a handler that only counts. With a large attachment the size comes from the
// file's size alone; with a large 8-bit body going quoted-printable the text is encoded once
// more.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "message/IdMessageSize.h"
#include "platform/Streams.h"

namespace {

constexpr int64_t kAttachmentMegabytes = 32;
constexpr int kBodyLines = 50000; // 4 MB of 8-bit text

/// A handler that counts what it is given and sends nothing.
class CountingHandler : public TIdIOHandler {
public:
    int64_t Bytes = 0;
    int32_t FillFromSource(bool, int32_t, bool) override { return 0; }
    void CheckPeerClosed(bool, bool) override {}
    void PollSource(int32_t) override {}
    void TransmitBytes(std::span<const uint8_t> bytes) override {
        Bytes += static_cast<int64_t>(bytes.size());
    }
};

/// A file of pseudo-random bytes, removed at exit.
const std::string& AttachmentFile() {
    static const std::string name = [] {
        std::string path = "/tmp/veltro-size-bench.bin";
        FileStream file(path, FileMode::fmCreate);
        std::string block(1 << 20, '\0');
        uint32_t state = 1;
        for (int64_t m = 0; m < kAttachmentMegabytes; ++m) {
            for (char& c : block) {
                state = state * 1103515245u + 12345u;
                c = static_cast<char>(state >> 24);
            }
            file.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
        }
        std::atexit([] { std::remove("/tmp/veltro-size-bench.bin"); });
        return path;
    }();
    return name;
}

/// The program's message: the large attachment after a two-line body, or after a large 8-bit
/// body.
void Build(TIdMessage& message, bool largeBody) {
    message.Recipients().Add()->SetAddress("bob@example.org");
    StringList body{"Hello,", "the figures are attached."};
    if (largeBody) {
        body.Clear();
        for (int i = 0; i < kBodyLines; ++i) {
            body.Add("Gr\xfc\xdf"
                     "e aus K\xf6ln, a line of text that goes out quoted-printable, number " +
                     std::to_string(i));
        }
    }
    message.SetBody(body);
    message.MessageParts().Add<TIdAttachmentFile>(AttachmentFile());
}

void SizeOnly(benchmark::State& state) {
    const bool largeBody = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        TIdMessage message;
        Build(message, largeBody);
        state.ResumeTiming();
        benchmark::DoNotOptimize(MessageDataSize(message, false));
    }
}

void WriteOnly(benchmark::State& state) {
    const bool largeBody = state.range(0) != 0;
    CountingHandler handler;
    TIdMessageClient client;
    client.SetIOHandler(&handler);
    client.SetEightBitAllowed(false);
    for (auto _ : state) {
        state.PauseTiming();
        TIdMessage message;
        Build(message, largeBody);
        state.ResumeTiming();
        client.SendMessage(message);
    }
    benchmark::DoNotOptimize(handler.Bytes);
}

} // namespace

// Argument 0: a 32 MB attachment and a two-line body; 1: the same with a 4 MB 8-bit body.
BENCHMARK(SizeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
