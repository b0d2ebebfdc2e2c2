// Quoted-printable of RFC 2045 section 6.7: printable characters stay, other bytes become
// "=" and two hexadecimal digits, and long lines get soft line breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "coders/IdCoder.h"

/// Encodes source bytes as they arrive, so that a source of any size needs only one output
/// line of working memory. Source lines end at LF, CR or CR LF (also when a block boundary
/// splits a CR LF); every output line is appended to the output followed by CR LF.
class QuotedPrintableStreamEncoder {
public:
    explicit QuotedPrintableStreamEncoder(std::string& output) : FOutput(output) {}

    /// Encodes the next bytes of the source.
    void Add(const uint8_t* data, size_t count);
    /// Ends the source: a last line without a line end is finished too.
    void Finish();

private:
    /// The output line is broken as soon as it holds more than this many characters.
    static constexpr int BreakAfter = 74;
    /// The break position follows the output while the output line is shorter than this.
    static constexpr int BreakFollowsBelow = 72;

    void EncodeByte(uint8_t c, bool lastOfLine);
    void BreakLine();
    void EndLine();

    std::string& FOutput;
    /// The output line being built; the breaking rule keeps it far below this size.
    char FLine[255];
    int FCur = 1;
    int FSt = 1;
    bool FHavePending = false;
    uint8_t FPending = 0;
    bool FAfterCR = false;
};

/// The quoted-printable encoder. The break rule keeps a soft-broken line at 71 characters
/// with its "=" and a last line at 73; a "." that begins a source line becomes "=2E" and a
/// TAB or SPACE that ends one is escaped.
class TIdEncoderQuotedPrintable : public TIdEncoder {
public:
    explicit TIdEncoderQuotedPrintable(Component* owner = nullptr) : TIdEncoder(owner) {}

    /// Encodes the source from its position to its end (maxBytes is ignored); every output
    /// line ends with CR LF.
    std::string EncodeStream(TIdStreamRandomAccess& source, int32_t maxBytes) override;

    /// Encodes the source from its position to its end, writing the finished lines to the
    /// destination in large blocks (each a whole number of lines) as it goes.
    void EncodeToStream(TIdStreamRandomAccess& source, TIdStream& destination);

private:
    void EncodeBlocks(TIdStreamRandomAccess& source, size_t flushAt,
                      const std::function<void(std::string&)>& flush);
};
