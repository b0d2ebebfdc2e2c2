#include "coders/Base64Vector.h"

#include <array>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)

/// Ends one output line.
void WriteLineEnd(char* out) {
    out[0] = '\r';
    out[1] = '\n';
}

/// The Base64 alphabet of RFC 2045, as a table the vector code can load.
constexpr std::array<char, 64> Alphabet = [] {
    std::array<char, 64> table{};
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = letters[i];
    }
    return table;
}();

/// For each group of three source bytes b0 b1 b2 starting at byte `first` + 3k, the four
/// bytes b1 b0 b2 b1: the order in which the 6-bit fields can be cut out of 32-bit words.
template <size_t N> constexpr std::array<uint8_t, N> GroupOrder(uint8_t first, size_t period) {
    std::array<uint8_t, N> order{};
    for (size_t i = 0; i < N; i += 4) {
        const auto base = static_cast<uint8_t>(first + 3 * ((i % period) / 4));
        order[i] = static_cast<uint8_t>(base + 1);
        order[i + 1] = base;
        order[i + 2] = static_cast<uint8_t>(base + 2);
        order[i + 3] = static_cast<uint8_t>(base + 1);
    }
    return order;
}

// AVX2 (the method of Muła and Lemire): each 128-bit lane turns 12 source bytes into 16
// characters. Shuffles work within a lane, so each lane is loaded on its own.

/// Orders of a lane whose 12 source bytes start at lane byte 0, and at lane byte 4.
constexpr auto LaneOrderAt0 = GroupOrder<32>(0, 16);
constexpr auto LaneOrderAt4 = GroupOrder<32>(4, 16);

[[gnu::target("avx2")]] __m256i LoadLanes(const uint8_t* low, const uint8_t* high) {
    const __m128i lowLane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
    const __m128i highLane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lowLane), highLane, 1);
}

/// The 32 characters of the two lanes' 24 source bytes, placed as `order` says.
[[gnu::target("avx2")]] __m256i EncodeAvx2(__m256i lanes, const std::array<uint8_t, 32>& order) {
    const __m256i in =
        _mm256_shuffle_epi8(lanes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&order)));
    // Cut the four 6-bit fields of each 32-bit word into its four bytes: two by a high
    // multiply (a right shift per 16-bit half), two by a low multiply (a left shift).
    const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                            _mm256_set1_epi32(0x04000040));
    const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                           _mm256_set1_epi32(0x01000010));
    const __m256i indices = _mm256_or_si256(high, low);
    // Translate 0..63 to the alphabet by adding an offset per range: 0..25 "A", 26..51 "a",
    // 52..61 "0", 62 "+", 63 "/". The range number picks the offset from a small table.
    __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets =
        _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), indices);
}

/// One line: bytes 0..23 and 24..47 in two full steps, then bytes 41..56 (the last twelve
/// at lane byte 4) give characters 60..75, the first four of them once more.
[[gnu::target("avx2")]] char* EncodeLinesAvx2(const uint8_t* data, size_t lineCount, char* out) {
    for (size_t line = 0; line < lineCount; ++line) {
        const __m256i first = EncodeAvx2(LoadLanes(data, data + 12), LaneOrderAt0);
        const __m256i second = EncodeAvx2(LoadLanes(data + 24, data + 36), LaneOrderAt0);
        const __m256i tail = EncodeAvx2(LoadLanes(data + 41, data + 41), LaneOrderAt4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 60), _mm256_castsi256_si128(tail));
        WriteLineEnd(out + 76);
        data += Base64LineBytes;
        out += Base64LineLength;
    }
    return out;
}

// AVX-512 VBMI (after Muła): one byte permutation puts 48 source bytes in the order above,
// one multishift cuts every 6-bit field into a byte, one more permutation is the alphabet.

constexpr auto VbmiOrder = GroupOrder<64>(0, 64);
/// Bit offsets of the eight fields of each 64-bit word (two groups b1 b0 b2 b1).
constexpr uint64_t VbmiFieldShifts = 0x3036242a1016040a;
/// The 48 source bytes of one step.
constexpr __mmask64 VbmiStepBytes = (uint64_t{1} << 48) - 1;

// The zero-masking forms with every lane selected are the plain instructions; GCC 12's
// plain forms start from an undefined register and warn about it.
constexpr __mmask64 VbmiAllLanes = ~__mmask64{0};

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] __m512i EncodeVbmi(const uint8_t* data) {
    const __m512i in = _mm512_maskz_loadu_epi8(VbmiStepBytes, data);
    const __m512i ordered =
        _mm512_maskz_permutexvar_epi8(VbmiAllLanes, _mm512_loadu_si512(&VbmiOrder), in);
    const __m512i indices = _mm512_maskz_multishift_epi64_epi8(
        VbmiAllLanes, _mm512_set1_epi64(VbmiFieldShifts), ordered);
    return _mm512_maskz_permutexvar_epi8(VbmiAllLanes, indices, _mm512_loadu_si512(&Alphabet));
}

/// One line: bytes 0..47 give characters 0..63, bytes 9..56 characters 12..75 (the
/// overlapping ones are equal).
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] char* EncodeLinesVbmi(const uint8_t* data,
                                                                     size_t lineCount, char* out) {
    for (size_t line = 0; line < lineCount; ++line) {
        const __m512i first = EncodeVbmi(data);
        const __m512i second = EncodeVbmi(data + 9);
        _mm512_storeu_si512(out, first);
        _mm512_storeu_si512(out + 12, second);
        WriteLineEnd(out + 76);
        data += Base64LineBytes;
        out += Base64LineLength;
    }
    return out;
}

bool RunsAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool RunsAvx512Vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

#endif

} // namespace

std::vector<TBase64InstructionSet> SupportedBase64InstructionSets() {
    std::vector<TBase64InstructionSet> sets{TBase64InstructionSet::isPortable};
#if defined(__x86_64__)
    if (RunsAvx2()) {
        sets.push_back(TBase64InstructionSet::isAvx2);
    }
    if (RunsAvx512Vbmi()) {
        sets.push_back(TBase64InstructionSet::isAvx512Vbmi);
    }
#endif
    return sets;
}

TBase64InstructionSet BestBase64InstructionSet() {
    static const TBase64InstructionSet best = SupportedBase64InstructionSets().back();
    return best;
}

std::string Base64InstructionSetName(TBase64InstructionSet set) {
    switch (set) {
    case TBase64InstructionSet::isAvx2:
        return "avx2";
    case TBase64InstructionSet::isAvx512Vbmi:
        return "avx512vbmi";
    case TBase64InstructionSet::isPortable:
        break;
    }
    return "portable";
}

char* EncodeBase64LinesVector(TBase64InstructionSet set, const uint8_t* data, size_t lineCount,
                              char* out) {
    switch (set) {
#if defined(__x86_64__)
    case TBase64InstructionSet::isAvx2:
        return EncodeLinesAvx2(data, lineCount, out);
    case TBase64InstructionSet::isAvx512Vbmi:
        return EncodeLinesVbmi(data, lineCount, out);
#endif
    default:
        throw std::invalid_argument("no vector Base64 encoder for " +
                                    Base64InstructionSetName(set));
    }
}
