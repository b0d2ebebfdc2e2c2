// Throughput of the message encoders over a large in-memory source, written to a
// destination that drops everything (so only the encoding and the stream adapter count).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "coders/IdCoderMIME.h"
#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderQuotedPrintable.h"
#include "coders/IdMessageCoderUUE.h"
#include "net/IdStreamVCL.h"

namespace {

constexpr size_t SourceSize = 32 * 1024 * 1024;

/// A destination that only counts what it is given.
class NullStream : public TIdStream {
public:
    int32_t ReadBlock(TIdBytes&, int32_t, bool, int32_t) override { return 0; }
    std::string ReadTextLine(int32_t, bool) override { return {}; }
    std::string ReadSizedText() override { return {}; }
    void WriteRawText(std::string_view text) override { FWritten += text.size(); }
    void WriteBlock(const TIdBytes& bytes, int32_t) override { FWritten += bytes.size(); }
    const char* ClassName() const override { return "NullStream"; }

    size_t Written() const { return FWritten; }

private:
    size_t FWritten = 0;
};

/// Random bytes, or mostly printable text with line breaks for the text-like case.
std::string MakeSource(bool textLike) {
    std::mt19937 generator(1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::string source(SourceSize, '\0');
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<char>(textLike ? (i % 72 == 71 ? '\n' : printable(generator))
                                               : byte(generator));
    }
    return source;
}

template <class TEncoder> void EncodeSource(benchmark::State& state, bool textLike) {
    TIdStringStream inner(MakeSource(textLike));
    TIdStreamVCL source(&inner, false);
    TEncoder encoder;
    for (auto _ : state) {
        source.SeekTo(0);
        NullStream destination;
        encoder.EncodeToStream(source, destination);
        benchmark::DoNotOptimize(destination.Written());
    }
    state.SetBytesProcessed(state.iterations() * source.TotalSize());
}

void BM_MessageEncoderMIME(benchmark::State& state) {
    EncodeSource<TIdMessageEncoderMIME>(state, false);
}
void BM_MessageEncoderQuotedPrintableBinary(benchmark::State& state) {
    EncodeSource<TIdMessageEncoderQuotedPrintable>(state, false);
}
void BM_MessageEncoderQuotedPrintableText(benchmark::State& state) {
    EncodeSource<TIdMessageEncoderQuotedPrintable>(state, true);
}
void BM_MessageEncoderUUE(benchmark::State& state) {
    EncodeSource<TIdMessageEncoderUUE>(state, false);
}

/// The Base64 line encoder alone, with one instruction set, over a block of lines that
/// stays in the cache (as in a send, which encodes block by block) or over a large buffer.
void Base64Lines(benchmark::State& state, TBase64InstructionSet set, size_t lineCount) {
    const std::string source = MakeSource(false).substr(0, lineCount * Base64LineBytes);
    std::string lines(lineCount * Base64LineLength, '\0');
    TIdEncoderMIME encoder;
    encoder.SetInstructionSet(set);
    for (auto _ : state) {
        encoder.EncodeLinesTo(reinterpret_cast<const uint8_t*>(source.data()), source.size(),
                              Base64LineBytes, false, lines.data());
        benchmark::DoNotOptimize(lines.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

/// One benchmark per instruction set this processor runs.
const bool Base64LinesRegistered = [] {
    for (TBase64InstructionSet set : SupportedBase64InstructionSets()) {
        const std::string name = Base64InstructionSetName(set);
        for (const auto& [what, lineCount] : {std::pair<const char*, size_t>{"block", 2048},
                                              std::pair<const char*, size_t>{"32MiB", 588000}}) {
            benchmark::RegisterBenchmark(("BM_Base64Lines/" + name + "/" + what).c_str(),
                                         Base64Lines, set, lineCount)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace

BENCHMARK(BM_MessageEncoderMIME)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageEncoderQuotedPrintableBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageEncoderQuotedPrintableText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageEncoderUUE)->Unit(benchmark::kMillisecond);
