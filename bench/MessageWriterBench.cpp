// The message writer on a large attachment: the whole message written into a handler that
// only counts bytes, against the Base64 message encoder alone into a stream that only
// counts (the writer's own cost is the difference: dot protection and the handler calls).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "coders/IdMessageCoderMIME.h"
#include "message/IdAttachmentFile.h"
#include "message/IdMessage.h"
#include "message/IdMessageClient.h"
#include "net/IdStreamVCL.h"

namespace {

constexpr int64_t kMegabytes = 32;

/// A handler that counts what it is given and sends nothing.
class CountingHandler : public TIdIOHandler {
public:
    int64_t Bytes = 0;
    int64_t Calls = 0;
    int32_t FillFromSource(bool, int32_t, bool) override { return 0; }
    void CheckPeerClosed(bool, bool) override {}
    void PollSource(int32_t) override {}
    void TransmitBytes(std::span<const uint8_t> bytes) override {
        Bytes += static_cast<int64_t>(bytes.size());
        ++Calls;
    }
};

/// A stream that counts what is written to it.
class CountingStream : public TIdStream {
public:
    int64_t Bytes = 0;
    int32_t ReadBlock(TIdBytes&, int32_t, bool, int32_t) override { return 0; }
    std::string ReadTextLine(int32_t, bool) override { return {}; }
    std::string ReadSizedText() override { return {}; }
    void WriteRawText(std::string_view text) override {
        Bytes += static_cast<int64_t>(text.size());
    }
    void WriteBlock(const TIdBytes& bytes, int32_t) override {
        Bytes += static_cast<int64_t>(bytes.size());
    }
    const char* ClassName() const override { return "CountingStream"; }
};

/// A file of pseudo-random bytes, removed at exit.
const std::string& AttachmentFile() {
    static const std::string name = [] {
        std::string path = "/tmp/veltro-writer-bench.bin";
        FileStream file(path, FileMode::fmCreate);
        std::string block(1 << 20, '\0');
        uint32_t state = 1;
        for (int64_t m = 0; m < kMegabytes; ++m) {
            for (char& c : block) {
                state = state * 1103515245u + 12345u;
                c = static_cast<char>(state >> 24);
            }
            file.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
        }
        std::atexit([] { std::remove("/tmp/veltro-writer-bench.bin"); });
        return path;
    }();
    return name;
}

void WriterWholeMessage(benchmark::State& state) {
    const std::string& file = AttachmentFile();
    CountingHandler handler;
    TIdMessageClient client;
    client.SetIOHandler(&handler);
    for (auto _ : state) {
        TIdMessage message;
        message.SetBody({"Hello,", "the figures are attached."});
        message.Recipients().Add()->SetAddress("bob@example.org");
        message.MessageParts().Add<TIdAttachmentFile>(file);
        client.SendMessage(message);
    }
    state.SetBytesProcessed(state.iterations() * kMegabytes << 20);
    state.counters["transmissions"] =
        static_cast<double>(handler.Calls) / static_cast<double>(state.iterations());
}

void EncoderAlone(benchmark::State& state) {
    const std::string& file = AttachmentFile();
    for (auto _ : state) {
        FileStream content(file, FileMode::fmOpenRead);
        TIdStreamVCL source(&content, false);
        CountingStream destination;
        TIdMessageEncoderMIME encoder;
        encoder.EncodeToStream(source, destination);
        benchmark::DoNotOptimize(destination.Bytes);
    }
    state.SetBytesProcessed(state.iterations() * kMegabytes << 20);
}

} // namespace

BENCHMARK(WriterWholeMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(EncoderAlone)->Unit(benchmark::kMillisecond);
