#include "coders/IdCoderBinHex4.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

namespace {

constexpr uint8_t RunMarker = 0x90;
constexpr int MaxRun = 255;
constexpr int LineLength = 64;
constexpr int32_t BlockSize = 64 * 1024;
constexpr size_t FlushAt = 64 * 1024;
constexpr uint8_t UnknownType[4] = {'?', '?', '?', '?'};

/// Writes the value's size bytes, most significant first, at out; returns the end.
uint8_t* PutBigEndian(uint8_t* out, uint32_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        *out++ = static_cast<uint8_t>(value >> shift);
    }
    return out;
}

/// The stages after the checksums: run-length encoding, the six-bit coding and the lines.
/// Whole lines are written to the destination whenever enough text has gathered.
class BinHexWriter {
public:
    BinHexWriter(const TIdEncoderBinHex4& coder, TIdStream& destination)
        : FCoder(coder), FDestination(destination) {
        FText = std::string(RSBinHexFirstLine) + "\r\n";
        PutChar(':');
    }

    void Add(const uint8_t* data, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            AddByte(data[i]);
        }
        if (FText.size() >= FlushAt) {
            WriteLines();
        }
    }

    /// Ends the run, the last six-bit group, the frame and the last line, and writes it all.
    void Finish() {
        EndRun();
        if (FGroupCount > 0) {
            char chars[4];
            FCoder.EncodeGroupsTo(FGroup, static_cast<size_t>(FGroupCount), chars);
            std::for_each(chars, chars + FGroupCount + 1, [this](char c) { PutChar(c); });
        }
        PutChar(':');
        FText += "\r\n";
        FDestination.WriteRawText(FText);
        FText.clear();
    }

    /// Writes every complete line gathered so far.
    void WriteLines() {
        const size_t end = FText.rfind('\n');
        if (end == std::string::npos) {
            return;
        }
        FDestination.WriteRawText(std::string_view(FText).substr(0, end + 1));
        FText.erase(0, end + 1);
    }

private:
    // A run of one byte value: the byte, then 0x90 and the run length; a literal 0x90 is
    // 0x90 0x00.
    void AddByte(uint8_t b) {
        if (FRunCount > 0 && b == FRunByte && FRunCount < MaxRun) {
            ++FRunCount;
            return;
        }
        EndRun();
        FRunByte = b;
        FRunCount = 1;
    }

    void EndRun() {
        if (FRunCount == 0) {
            return;
        }
        PutLiteral(FRunByte);
        if (FRunCount >= 3) {
            PutCoded(RunMarker);
            PutCoded(static_cast<uint8_t>(FRunCount));
        } else if (FRunCount == 2) {
            PutLiteral(FRunByte);
        }
        FRunCount = 0;
    }

    void PutLiteral(uint8_t b) {
        PutCoded(b);
        if (b == RunMarker) {
            PutCoded(0);
        }
    }

    void PutCoded(uint8_t b) {
        FGroup[FGroupCount++] = b;
        if (FGroupCount == 3) {
            char chars[4];
            FCoder.EncodeGroupsTo(FGroup, 3, chars);
            std::for_each(chars, chars + 4, [this](char c) { PutChar(c); });
            FGroupCount = 0;
        }
    }

    void PutChar(char c) {
        if (FColumn == LineLength) {
            FText += "\r\n";
            FColumn = 0;
        }
        FText += c;
        ++FColumn;
    }

    const TIdEncoderBinHex4& FCoder;
    TIdStream& FDestination;
    std::string FText;
    int FColumn = 0;
    uint8_t FGroup[3] = {};
    int FGroupCount = 0;
    uint8_t FRunByte = 0;
    int FRunCount = 0;
};

// Name length, name, version 0, type, creator, Finder flags, data and resource fork lengths.
TIdBytes BinHexHeader(const std::string& fileName, uint32_t dataLength) {
    std::string name = fileName.substr(fileName.rfind('/') + 1);
    name.resize(std::min(name.size(), TIdEncoderBinHex4::MaxNameLength));
    TIdBytes header(name.size() + 20);
    uint8_t* out = PutBigEndian(header.data(), static_cast<uint32_t>(name.size()), 1);
    out = std::copy(name.begin(), name.end(), out);
    out = PutBigEndian(out, 0, 1);
    out = std::copy(UnknownType, UnknownType + 4, out);
    out = std::copy(UnknownType, UnknownType + 4, out);
    out = PutBigEndian(out, 0, 2);
    out = PutBigEndian(out, dataLength, 4);
    PutBigEndian(out, 0, 4);
    return header;
}

void AddWithCrc(BinHexWriter& writer, const TIdBytes& bytes) {
    writer.Add(bytes.data(), bytes.size());
    uint8_t crc[2];
    PutBigEndian(crc, BinHexCrc16(0, bytes.data(), bytes.size()), 2);
    writer.Add(crc, 2);
}

} // namespace

uint16_t BinHexCrc16(uint16_t crc, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

TIdEncoderBinHex4::TIdEncoderBinHex4(Component* owner) : TIdEncoder3to4(owner) {
    SetCodingTable(GBinHex4CodeTable);
    SetFillChar(CodingTable()[0]);
}

void TIdEncoderBinHex4::EncodeFile(const std::string& fileName, TIdStreamRandomAccess& source,
                                   TIdStream& destination) {
    source.SeekTo(0);
    const int64_t total = source.TotalSize();
    RaiseIf<EIdException>(total > std::numeric_limits<uint32_t>::max(), RSBinHexForkTooLarge);
    BinHexWriter writer(*this, destination);
    AddWithCrc(writer, BinHexHeader(fileName, static_cast<uint32_t>(total)));
    // The header gave the fork's length: exactly that many bytes follow, even where the file
    // grows or shrinks while it is read.
    uint16_t crc = 0;
    const int64_t read = ReadInBlocks(
        source, BlockSize,
        [&](std::span<const uint8_t> block) {
            writer.Add(block.data(), block.size());
            crc = BinHexCrc16(crc, block.data(), block.size());
        },
        total);
    if (read < total) {
        writer.WriteLines();
        RaiseError<EIdException>(RSStreamNotEnoughBytes);
    }
    const TIdBytes forkEnd = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 0, 0};
    writer.Add(forkEnd.data(), forkEnd.size());
    writer.Finish();
}
