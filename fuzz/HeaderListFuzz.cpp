// The header list under any sequence of set, remove and read operations with any values:
// a value is either set or refused with EIdHeaderLineBreak (leaving the list as it was);
// every line is a header line or a continuation line without CR or LF, and a value reads
// back with the same non-blank characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "message/IdHeaderList.h"

using namespace veltro::fuzz;

namespace {

// Treats the input as a small program run on one header list: each operation byte selects an
// action and a name, and the list keeps its state from one operation to the next. CheckLines tests
// the whole list after each successful set or removal, not just the header touched. The names
// include Subject in two spellings, so operations also meet a name differing only in letter case.
const std::string kNames[] = {"Subject", "To", "From", "X-Test", "Content-Type", "subject"};

// Folding may change blanks, so values are compared without them. The cast keeps bytes from 0x80
// up, which would be negative and dropped where char is signed.
std::string NonBlank(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 32) {
            out += c;
        }
    }
    return out;
}

bool IsContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

void CheckLines(const TIdHeaderList& headers, const std::string& value) {
    for (int i = 0; i < headers.Count(); ++i) {
        const std::string& line = headers[i];
        Check(line.find_first_of("\r\n") == std::string::npos, "no CR or LF inside a line", value);
        Check(i > 0 || !IsContinuation(line), "the first line is a header line", value);
        Check(!NonBlank(line).empty(), "no empty or blank line inside the header block", value);
        // RFC 5322 allows 998 characters without the line end, and the line holds none here.
        Check(line.size() <= 998, "no line over 998 octets", value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    TIdHeaderList headers;
    while (!input.AtEnd()) {
        const uint8_t op = input.Byte();
        // The low two bits select the action, the others the name: 20 gives action 0 and index 5,
        // "subject".
        const std::string& name = kNames[(op >> 2) % 6];
        switch (op & 3) {
        case 0:
        case 1: {
            const std::string value = input.Text();
            // A copy taken before the call, so that a refusal after a partial change would be
            // noticed.
            const TIdHeaderList before = headers;
            try {
                headers.SetValue(name, value);
            } catch (const EIdHeaderLineBreak&) {
                Check(headers.Text() == before.Text(), "a refused value changes nothing", value);
                break;
            }
            CheckLines(headers, value);
            if (!NonBlank(value).empty()) {
                const int index = headers.IndexOfName(name);
                // starts_with respects letter case, so setting "subject" over "Subject" must leave
                // the line spelled as in the latest call.
                Check(index >= 0 && headers[index].starts_with(name + ":"),
                      "the header line starts with its name", value);
                Check(NonBlank(headers.Value(name)) == NonBlank(value),
                      "the value reads back with the same characters", value);
            }
            break;
        }
        case 2:
            headers.SetValue(name, "");
            Check(headers.IndexOfName(name) < 0, "an empty value removes the header", name);
            CheckLines(headers, name);
            break;
        case 3:
            Check(headers.ValueAt(-1).empty() && headers.ValueAt(headers.Count()).empty(),
                  "no value outside the list", name);
            for (int i = 0; i < headers.Count(); ++i) {
                Check(headers.NameAt(i).find(':') == std::string::npos, "a name holds no colon",
                      headers[i]);
                // The result is dropped: the call only exercises reading at each index,
                // continuation lines included.
                headers.ValueAt(i);
            }
            break;
        }
    }
    return 0;
}
