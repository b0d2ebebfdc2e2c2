// BinHex 4.0 (RFC 1741): a Macintosh file (name, type, creator, flags, data and resource
// forks) with CRC-16 checksums, run-length encoded with 0x90, coded six bits a character
// and framed by ":" in lines of 64 characters.
#pragma once

#include <string>

#include "coders/IdCoder3to4.h"

/// The BinHex 4.0 alphabet (no "7", "O", "W", "g", "n", "o").
inline constexpr const char* GBinHex4CodeTable =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

/// Writes a file in the BinHex 4.0 form. As a 3-to-4 encoder its EncodeStream gives the
/// six-bit stage alone, a short last group completed with "!" (the character for 0).
class TIdEncoderBinHex4 : public TIdEncoder3to4 {
public:
    explicit TIdEncoderBinHex4(Component* owner = nullptr);

    /// Longest file name the header holds; longer names are cut.
    static constexpr size_t MaxNameLength = 63;

    /// Writes the line "(This file must be converted with BinHex 4.0)", then the BinHex
    /// text of the whole source (from its start) as the data fork of a file named by the
    /// last path component of fileName, type and creator "????", no flags, an empty resource
    /// fork; framed by ":" and cut into lines of 64 characters, each ended by CR LF. The
    /// output goes to the destination in blocks of whole lines. A source larger than the
    /// format's 32-bit fork length raises EIdException before anything is written.
    void EncodeFile(const std::string& fileName, TIdStreamRandomAccess& source,
                    TIdStream& destination);
};

/// The CRC-16 of BinHex 4.0 (polynomial 0x1021, start value 0, as XMODEM), continued from
/// crc over count bytes.
uint16_t BinHexCrc16(uint16_t crc, const uint8_t* data, size_t count);
