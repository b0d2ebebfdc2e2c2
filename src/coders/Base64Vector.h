// Base64 lines of a mail message (76 characters for each 57 bytes, CR LF after each) with the
// processor's vector instructions where it has them. The instruction set is chosen at run
// time, so the library builds for any x86-64 (or other) processor and runs on all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The ways the Base64 line encoder can work.
enum class TBase64InstructionSet {
    isPortable,   ///< plain C++, any processor
    isAvx2,       ///< x86-64 AVX2: 24 bytes per step
    isAvx512Vbmi, ///< x86-64 AVX-512 VBMI: 48 bytes per step
};

/// Source bytes of one Base64 line of a mail message.
inline constexpr size_t Base64LineBytes = 57;
/// Characters of one such line, CR LF included.
inline constexpr size_t Base64LineLength = 78;

/// Every instruction set this processor can run, the portable one first.
std::vector<TBase64InstructionSet> SupportedBase64InstructionSets();

/// The fastest instruction set this processor can run (looked up once).
TBase64InstructionSet BestBase64InstructionSet();

/// A short name for reports and test names: "portable", "avx2", "avx512vbmi".
std::string Base64InstructionSetName(TBase64InstructionSet set);

/// Writes lineCount lines of 76 Base64 characters and CR LF for the lineCount * 57 bytes at
/// data, Base64LineLength characters a line, and returns the end of the output. It reads and
/// writes nothing outside those bytes and lines. The set is a vector set (not isPortable:
/// the portable lines are TIdEncoder3to4's) that this processor runs.
char* EncodeBase64LinesVector(TBase64InstructionSet set, const uint8_t* data, size_t lineCount,
                              char* out);
