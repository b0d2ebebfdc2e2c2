// Byte buffer throughput as the I/O handler uses it: message lines appended to the write
// buffer, and input drained from the front in small pieces. The fitted complexity shows
// whether the cost per byte stays constant as the content grows.
#include <benchmark/benchmark.h>

#include "net/IdBuffer.h"

namespace {

const TIdBytes Line(78, 'x');

// Appends a whole message's lines, then takes everything in one piece.
void AppendLinesThenTakeAll(benchmark::State& state) {
    const auto lines = state.range(0);
    for (auto _ : state) {
        TIdBuffer buffer;
        for (int64_t i = 0; i < lines; ++i) {
            buffer.AppendBytes(Line);
        }
        TIdBytes all;
        buffer.TakeBytes(all);
        benchmark::DoNotOptimize(all.data());
    }
    state.SetComplexityN(lines);
    state.SetBytesProcessed(state.iterations() * lines * static_cast<int64_t>(Line.size()));
}
BENCHMARK(AppendLinesThenTakeAll)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

// Fills the buffer, then drains it line by line from the front.
void FillThenTakeLines(benchmark::State& state) {
    const auto lines = state.range(0);
    for (auto _ : state) {
        TIdBuffer buffer;
        for (int64_t i = 0; i < lines; ++i) {
            buffer.AppendBytes(Line);
        }
        TIdBytes line;
        while (buffer.ByteCount() > 0) {
            buffer.TakeBytes(line, static_cast<int32_t>(Line.size()));
        }
        benchmark::DoNotOptimize(line.data());
    }
    state.SetComplexityN(lines);
    state.SetBytesProcessed(state.iterations() * lines * static_cast<int64_t>(Line.size()));
}
BENCHMARK(FillThenTakeLines)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

// Keeps a large backlog while taking a little and appending a little, as a reader that
// lags behind its source does.
void TakeAndAppendOverBacklog(benchmark::State& state) {
    const auto backlog = state.range(0);
    TIdBuffer buffer;
    buffer.AppendBytes(TIdBytes(static_cast<std::size_t>(backlog), 'b'));
    TIdBytes piece;
    // One cycle before timing, so the storage's first regrowth is not counted.
    buffer.TakeBytes(piece, 100);
    buffer.AppendBytes(piece);
    for (auto _ : state) {
        buffer.TakeBytes(piece, 100);
        buffer.AppendBytes(piece);
    }
    state.SetComplexityN(backlog);
}
BENCHMARK(TakeAndAppendOverBacklog)->RangeMultiplier(8)->Range(1 << 12, 1 << 26)->Complexity();

} // namespace
