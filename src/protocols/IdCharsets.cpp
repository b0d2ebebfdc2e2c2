#include "protocols/IdCharsets.h"

// The names are generated from the registry by scripts/gen-charsets.py.
const std::array<std::string_view, 791> CharsetNameTable = {
#include "protocols/IdCharsetNames.inc"
};

std::string CharsetNameOf(CharsetNumber number) {
    return number < CharsetNameTable.size() ? std::string(CharsetNameTable[number]) : std::string();
}
