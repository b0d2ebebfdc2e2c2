/*
 * Turns bytes into characters through a table of ready-made pairs, and back through a 256-entry
 * reverse table. Stream and line encoding both end in EncodeGroupsTo, which writes into a buffer
 * the caller has sized and returns the end, so that calls can be chained. SetCodingTable has to
 * run before encoding or decoding, since it builds the look-up tables.
 */
#include "coders/IdCoder3to4.h"

#include <algorithm>
#include <cstring>

std::string TIdEncoder3to4::EncodeStream(TIdStreamRandomAccess& source, int32_t maxBytes) {
    if (maxBytes < 1) {
        return {};
    }
    // What the source still holds, up to maxBytes, read in pieces until it ends (not judged
    // by its size, which a pipe does not have).
    constexpr int32_t Piece = 64 * 1024;
    TIdBytes bytes;
    int32_t total = 0;
    // got starts at 1 only to enter the loop; a read that brings nothing ends it, and total is
    // both the byte count and the offset passed to the next read.
    for (int32_t got = 1; got > 0 && total < maxBytes; total += got) {
        got = source.ReadBlock(bytes, std::min(maxBytes - total, Piece), false, total);
    }
    return EncodeGroups(bytes.data(), static_cast<size_t>(total));
}

std::string TIdEncoder3to4::EncodeGroups(const uint8_t* data, size_t count) const {
    std::string result(EncodedLength(count), '\0');
    EncodeGroupsTo(data, count, result.data());
    return result;
}

char* TIdEncoder3to4::EncodeGroupsTo(const uint8_t* data, size_t count, char* out) const {
    const size_t full = count / 3 * 3;
    for (size_t i = 0; i < full; i += 3) {
        const uint32_t group =
            (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        // The upper 12 bits pick the first pair, the lower 12 the second: with the Base64 table,
        // bytes 4D 61 6E give 4D6 and 16E, hence "TW" and "Fu".
        std::memcpy(out, &FPairs[group >> 12], 2);
        std::memcpy(out + 2, &FPairs[group & 0xFFF], 2);
        out += 4;
    }
    const size_t rest = count - full;
    if (rest == 0) {
        return out;
    }
    const uint32_t b1 = data[full];
    // A missing second byte counts as 0, so the single byte 4D gives "TQ" and two fills in Base64.
    const uint32_t b2 = rest == 2 ? data[full + 1] : 0;
    out[0] = FCodingTable[b1 >> 2];
    out[1] = FCodingTable[((b1 & 3) << 4) | (b2 >> 4)];
    out[2] = rest == 2 ? FCodingTable[(b2 & 15) << 2] : FFillChar;
    out[3] = FFillChar;
    return out + 4;
}

char* TIdEncoder3to4::EncodeLinesTo(const uint8_t* data, size_t count, size_t bytesPerLine,
                                    bool lengthPrefix, char* out) const {
    for (size_t start = 0; start < count; start += bytesPerLine) {
        const size_t lineBytes = std::min(bytesPerLine, count - start);
        // The byte count is a table index here, so a prefixed line can hold at most 63 bytes.
        if (lengthPrefix) {
            *out++ = FCodingTable[lineBytes];
        }
        out = EncodeGroupsTo(data + start, lineBytes, out);
        *out++ = '\r';
        *out++ = '\n';
    }
    return out;
}

void TIdEncoder3to4::SetCodingTable(std::string_view table) {
    FCodingTable = table;
    for (uint32_t value = 0; value < FPairs.size(); ++value) {
        const char pair[2] = {FCodingTable[value >> 6], FCodingTable[value & 63]};
        // Copied as bytes, so the pair keeps its order whatever the machine's byte order.
        std::memcpy(&FPairs[value], pair, 2);
    }
}

void TIdDecoder4to3::SetCodingTable(std::string_view table) {
    FCodingTable = table;
    FDecodingTable.fill(NotInTable);
    for (size_t i = 0; i < FCodingTable.size(); ++i) {
        FDecodingTable[static_cast<uint8_t>(FCodingTable[i])] = static_cast<uint8_t>(i);
    }
}

void TIdDecoder4to3::DecodeToStream(std::string_view text, TIdStream& destination) {
    TIdBytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    char group[4];
    size_t filled = 0;
    for (const char c : text) {
        if (c != FFillChar && FDecodingTable[static_cast<uint8_t>(c)] == NotInTable) {
            continue;
        }
        group[filled++] = c;
        if (filled < 4) {
            continue;
        }
        filled = 0;
        uint32_t value = 0;
        for (const char g : group) {
            const uint8_t sextet = g == FFillChar ? 0 : FDecodingTable[static_cast<uint8_t>(g)];
            value = (value << 6) | sextet;
        }
        // A fill in third place leaves one byte, in fourth place two: "TQ==" decodes to 4D alone.
        const size_t kept = group[2] == FFillChar ? 1 : group[3] == FFillChar ? 2 : 3;
        const uint8_t decoded[3] = {static_cast<uint8_t>(value >> 16),
                                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        bytes.insert(bytes.end(), decoded, decoded + kept);
        if (kept < 3) {
            break;
        }
    }
    destination.WriteBlock(bytes);
}
