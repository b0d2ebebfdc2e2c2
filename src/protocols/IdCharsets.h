// Names of the registered character sets (IANA Character Sets registry), by number.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// A number from 0 to 790 indexing CharsetNameTable; 0 means no character set.
using CharsetNumber = uint16_t;

/// Entry 0 is empty; entries 1 to 790 are registry names and aliases, letter case as
/// registered. The numbers the library relies on: 61 "csEUCKR", 64 "ISO-2022-JP",
/// 223 "ISO-8859-1", 628 "KOI8-R", 695 "UTF-8", 777 "GB2312", 779 "Big5", 781 "windows-1251".
extern const std::array<std::string_view, 791> CharsetNameTable;

/// The name of a character set number: the empty text for 0 and for numbers past the table.
std::string CharsetNameOf(CharsetNumber number);
