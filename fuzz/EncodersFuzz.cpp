// Every encoder round trip: what an encoder writes, decoded again (by the library's Base64
// decoder or by the small reference decoders below), gives back the source bytes, in lines
// no longer than the form allows; one UUE or XXE line takes at most 63 bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "coders/IdCoderBinHex4.h"
#include "coders/IdCoderMIME.h"
#include "coders/IdCoderQuotedPrintable.h"
#include "coders/IdCoderUUE.h"
#include "coders/IdCoderXXE.h"
#include "coders/IdMessageCoderMIME.h"
#include "coders/IdMessageCoderQuotedPrintable.h"
#include "coders/IdMessageCoderUUE.h"
#include "coders/IdMessageCoderXXE.h"
#include "net/IdException.h"
#include "net/IdStreamVCL.h"
#include "protocols/IdGlobal.h"

using namespace veltro::fuzz;

namespace {

// Taking the base class lets one helper drive the MIME, quoted-printable, UUE and XXE encoders
// alike. The inner streams are declared before the adapters that point at them, so they are
// destroyed after them.
std::string EncodeWith(TIdMessageEncoder& encoder, const std::string& source) {
    TIdStringStream sourceInner(source);
    TIdStreamVCL sourceStream(&sourceInner, false);
    TIdStringStream targetInner;
    TIdStreamVCL target(&targetInner, false);
    encoder.EncodeToStream(sourceStream, target);
    return targetInner.DataString();
}

/// The lines of the text, each of which must end with CR LF.
std::vector<std::string> CrLfLines(const std::string& text) {
    // An empty text gives no lines. "a\r\n\r\n" gives "a" and "", because the search resumes right
    // after each CR LF.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        // Check does not return on failure, so the substr and the step past the line end below
        // never work with npos.
        Check(end != std::string::npos, "every line ends with CR LF", text);
        lines.push_back(text.substr(start, end - start));
        // The search stops at the first CR LF pair, so a stray CR or LF stays inside the line:
        // "a\r\r\n" yields "a\r" and fails here.
        Check(lines.back().find_first_of("\r\n") == std::string::npos, "no bare CR or LF",
              lines.back());
        start = end + 2;
    }
    return lines;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Fail aborts and is declared noreturn, so no value is needed on this path. Lower-case digits
    // end here too.
    Fail("quoted-printable uses upper-case hexadecimal digits", std::string(1, c));
}

/// RFC 2045 section 6.7 decoding: "=" and two hexadecimal digits, "=" at the end of a line
/// as a soft line break.
std::string DecodeQuotedPrintable(const std::string& encoded) {
    std::string decoded;
    for (const std::string& line : CrLfLines(encoded)) {
        Check(line.size() <= 76, "quoted-printable lines hold at most 76 characters", line);
        // Set when the line ends in a bare "=", which means that the CR LF after it came from the
        // encoder and must not reach the decoded text.
        bool soft = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const auto b = static_cast<unsigned char>(line[i]);
            Check(b == '\t' || (b >= 0x20 && b < 0x7F), "quoted-printable is printable", line);
            if (line[i] != '=') {
                decoded += line[i];
                continue;
            }
            if (i + 1 == line.size()) {
                soft = true;
                break;
            }
            // i + 2 is the index of the second digit and must lie inside the line, so "=4" at a
            // line end fails instead of being read past the end.
            Check(i + 2 < line.size(), "an escape has two digits", line);
            // "=3D" gives 3 * 16 + 13 = 61, the "=" character itself.
            decoded += static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
            i += 2;
        }
        // back() must not be called on an empty line, so NUL stands in and passes the blank check.
        const char last = line.empty() ? '\0' : line.back();
        // A blank at the end of a line has to be escaped: "a=20" ends in "0" and passes, while "a
        // " fails.
        Check(soft || (last != ' ' && last != '\t'), "no blank ends a line unprotected", line);
        if (!soft) {
            decoded += "\r\n";
        }
    }
    return decoded;
}

/// The source with every line end (CR LF, lone CR, lone LF) written CR LF and a CR LF after
/// a last line that has none: what quoted-printable promises to carry.
std::string WithCrLfLines(const std::string& source) {
    std::string out;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r' || source[i] == '\n') {
            // A CR LF pair counts as one line end, so its LF is skipped. "a\r\nb" becomes
            // "a\r\nb\r\n", while "\n\r" becomes two line ends.
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
        } else {
            out += source[i];
        }
    }
    // An empty source stays empty, which matches an encoder that writes no line at all for it.
    if (!source.empty() && source.back() != '\r' && source.back() != '\n') {
        out += "\r\n";
    }
    return out;
}

/// Decodes the "begin" ... "end" form of UUE or XXE written with the given table.
std::string DecodeBeginEnd(const std::string& encoded, const std::string& table,
                           const std::string& fileName) {
    const std::vector<std::string> lines = CrLfLines(encoded);
    // An empty source still produces these three lines; the data loop below then does not run.
    Check(lines.size() >= 3, "begin, fill and end lines", encoded);
    Check(lines.front() == "begin 660 " + fileName, "the begin line", lines.front());
    Check(lines.back() == "end", "the end line", lines.back());
    // The fill line is a length character of value 0 with no groups, which is why data lines must
    // state at least 1 byte.
    Check(lines[lines.size() - 2] == std::string(1, table[0]), "the fill line", encoded);
    std::string decoded;
    // Starts after the begin line and stops before the last two, the fill and end lines.
    for (size_t i = 1; i + 2 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t count = table.find(line.empty() ? '\0' : line[0]);
        Check(count != std::string::npos && count >= 1 && count <= 45,
              "a line states 1 to 45 bytes", line);
        // Groups are always whole: 45 bytes need 1 + 47 / 3 * 4 = 61 characters, and 1 byte needs
        // 5.
        Check(line.size() == 1 + (count + 2) / 3 * 4, "a line holds its groups", line);
        for (size_t g = 1; g < line.size(); g += 4) {
            uint32_t group = 0;
            for (size_t k = 0; k < 4; ++k) {
                const size_t value = table.find(line[g + k]);
                Check(value != std::string::npos, "groups use the table", line);
                // Each character's position in the table is its 6-bit value, the first one ending
                // up highest, so four characters make 24 bits.
                group = (group << 6) | static_cast<uint32_t>(value);
            }
            // The casts keep the low 8 bits of each shifted value, which splits the 24 bits into
            // three bytes.
            const char bytes[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                                   static_cast<char>(group)};
            decoded.append(bytes, 3);
        }
        // Drops the padding of the last group. With a count of 4, two groups gave 6 bytes, so 6 -
        // 4 = 2 are removed.
        decoded.resize(decoded.size() - ((count + 2) / 3 * 3 - count));
    }
    return decoded;
}

void CheckBase64Lines(const std::string& encoded, const std::string& source) {
    const std::vector<std::string> lines = CrLfLines(encoded);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Only the last line may be shorter. 76 characters carry 57 bytes, so 58 bytes must give
        // one full line and one of 4 characters.
        Check(i + 1 == lines.size() ? lines[i].size() <= 76 : lines[i].size() == 76,
              "Base64 lines of 76 characters", lines[i]);
    }
    // The text goes in with its CR LFs, so this also requires the decoder to pass over line ends.
    Check(TIdDecoder::DecodeTextWith<TIdDecoderMIME>(encoded) == source,
          "Base64 lines decode to the source", source);
}

const std::string& UueTable() {
    // Copied once from a temporary encoder into a static, so the returned reference stays valid
    // for later calls.
    static const std::string table = TIdEncoderUUE().CodingTable();
    return table;
}

const std::string& XxeTable() {
    static const std::string table = TIdEncoderXXE().CodingTable();
    return table;
}

/// One UUE or XXE line of the whole source: the length character, then the groups; more
/// bytes than a length character can state are refused.
void CheckOneLine(const std::string& source) {
    for (const bool uue : {true, false}) {
        std::string line;
        try {
            line = uue ? TIdEncoder::EncodeTextWith<TIdEncoderUUE>(source)
                       : TIdEncoder::EncodeTextWith<TIdEncoderXXE>(source);
        } catch (const EIdException&) {
            // Both directions are checked: a refusal needs more than 63 bytes, and a line that was
            // returned needs at most 63.
            Check(source.size() > 63, "only a line over 63 bytes is refused", source);
            continue;
        }
        Check(source.size() <= 63, "a line over 63 bytes is refused", source);
        const std::string& table = uue ? UueTable() : XxeTable();
        // The length character's table position must equal the byte count. An empty source must
        // therefore still give a line, starting with the character at position 0.
        Check(!line.empty() && table.find(line[0]) == source.size(),
              "the length character states the byte count", line);
    }
}

} // namespace

// Reads a choice byte, a file name and the remaining bytes as source, then runs one check picked
// by the choice modulo 8. The name is read even where it goes unused, so the source starts at the
// same place whatever the choice: a first byte of 12 selects case 4, UUE.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    const std::string fileName = input.Text();
    const std::string source = input.Rest();
    switch (choice % 8) {
    case 0: {
        const std::string run = TIdEncoder::EncodeTextWith<TIdEncoderMIME>(source);
        // Padding rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters. The exact
        // length also rules out line breaks in this form.
        Check(run.size() == (source.size() + 2) / 3 * 4, "Base64 length", source);
        Check(TIdDecoder::DecodeTextWith<TIdDecoderMIME>(run) == source,
              "Base64 decodes to the source", source);
        break;
    }
    case 1: {
        TIdMessageEncoderMIME encoder;
        CheckBase64Lines(EncodeWith(encoder, source), source);
        break;
    }
    case 2: {
        TIdMessageEncoderQuotedPrintable encoder;
        // Compared with the normalized source, since the encoded form does not keep which kind of
        // line end was used.
        Check(DecodeQuotedPrintable(EncodeWith(encoder, source)) == WithCrLfLines(source),
              "quoted-printable decodes to the source", source);
        break;
    }
    case 3:
        Check(DecodeQuotedPrintable(TIdEncoder::EncodeTextWith<TIdEncoderQuotedPrintable>(
                  source)) == WithCrLfLines(source),
              "quoted-printable text decodes to the source", source);
        break;
    case 4:
    case 5: {
        const bool uue = choice % 8 == 4;
        // A line break in the name would split the begin line, so such inputs are skipped.
        if (fileName.find_first_of("\r\n") != std::string::npos) {
            break;
        }
        TIdMessageEncoderUUE uueEncoder;
        TIdMessageEncoderXXE xxeEncoder;
        // The casts give both branches of the conditional one common type, as two sibling classes
        // have none by themselves.
        TIdMessageEncoder& encoder = uue ? static_cast<TIdMessageEncoder&>(uueEncoder)
                                         : static_cast<TIdMessageEncoder&>(xxeEncoder);
        // Must come before encoding, because the begin line carries the name.
        encoder.SetFilename(fileName);
        Check(DecodeBeginEnd(EncodeWith(encoder, source), uue ? UueTable() : XxeTable(),
                             fileName) == source,
              "UUE and XXE decode to the source", source);
        break;
    }
    case 7:
        CheckOneLine(source);
        break;
    case 6: {
        // No BinHex decoder here: the framing and the line lengths are checked.
        TIdStringStream sourceInner(source);
        TIdStreamVCL sourceStream(&sourceInner, false);
        TIdStringStream targetInner;
        TIdStreamVCL target(&targetInner, false);
        TIdEncoderBinHex4 encoder;
        encoder.EncodeFile(fileName, sourceStream, target);
        const std::vector<std::string> lines = CrLfLines(targetInner.DataString());
        Check(lines.size() >= 2, "BinHex first line and data", targetInner.DataString());
        for (size_t i = 1; i < lines.size(); ++i) {
            Check(lines[i].size() <= 64, "BinHex lines of at most 64 characters", lines[i]);
        }
        Check(lines[1].front() == ':' && lines.back().back() == ':', "BinHex framing",
              targetInner.DataString());
        break;
    }
    }
    return 0;
}
