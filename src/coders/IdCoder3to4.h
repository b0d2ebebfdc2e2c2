// The 3-to-4 engine: every three bytes become four characters of a 64-character coding
// table, and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "coders/IdCoder.h"

/// Encodes three bytes at a time as four characters of CodingTable; a short last group is
/// completed with FillChar.
class TIdEncoder3to4 : public TIdEncoder {
public:
    explicit TIdEncoder3to4(Component* owner = nullptr) : TIdEncoder(owner) {}

    /// The 64 characters; the one at index i stands for the 6-bit value i.
    const std::string& CodingTable() const { return FCodingTable; }
    /// Written in place of the missing characters of a short last group.
    char FillChar() const { return FFillChar; }
    void SetFillChar(char fillChar) { FFillChar = fillChar; }

    std::string EncodeStream(TIdStreamRandomAccess& source, int32_t maxBytes) override;

    /// The characters for count bytes, ((count + 2) / 3) * 4 of them.
    std::string EncodeGroups(const uint8_t* data, size_t count) const;
    /// Writes the ((count + 2) / 3) * 4 characters for count bytes at out; returns the end.
    char* EncodeGroupsTo(const uint8_t* data, size_t count, char* out) const;

    /// Writes the lines for count bytes at out, bytesPerLine bytes a line (the last line may
    /// be shorter), each followed by CR LF; with lengthPrefix a line starts with the table
    /// character for its byte count. Returns the end of the output.
    virtual char* EncodeLinesTo(const uint8_t* data, size_t count, size_t bytesPerLine,
                                bool lengthPrefix, char* out) const;

    /// Number of characters for count bytes.
    static size_t EncodedLength(size_t count) { return (count + 2) / 3 * 4; }

protected:
    /// Sets the 64-character table (each concrete encoder does so on construction).
    void SetCodingTable(std::string_view table);

private:
    std::string FCodingTable;
    char FFillChar = '=';
    /// The two characters for each 12-bit value, so that a group takes two look-ups.
    std::array<uint16_t, 4096> FPairs{};
};

/// Decodes groups of four characters of CodingTable into three bytes each.
class TIdDecoder4to3 : public TIdDecoder {
public:
    explicit TIdDecoder4to3(Component* owner = nullptr) : TIdDecoder(owner) {}

    const std::string& CodingTable() const { return FCodingTable; }
    char FillChar() const { return FFillChar; }
    void SetFillChar(char fillChar) { FFillChar = fillChar; }

    /// Decodes complete groups from the start of the text and stops after the first group
    /// whose third or fourth character is FillChar; an incomplete trailing group is ignored.
    /// Characters that are neither in the table nor FillChar (line breaks, blanks) are
    /// skipped, as RFC 2045 section 6.8 asks of a decoder.
    void DecodeToStream(std::string_view text, TIdStream& destination) override;

protected:
    /// Sets the table and builds the reverse table from it.
    void SetCodingTable(std::string_view table);

private:
    static constexpr uint8_t NotInTable = 0xFF;
    std::string FCodingTable;
    char FFillChar = '=';
    std::array<uint8_t, 256> FDecodingTable{};
};
