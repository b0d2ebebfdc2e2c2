// Settings that make a generated message the same on every machine and every run.
#pragma once

#include <string>

#include "message/IdMessage.h"

namespace veltro::test {

/// The MIME boundary every reproducible message uses.
inline const std::string kBoundary = "ABCDEFGHIJKLMNOPQR=_stuvwxyz012345";
/// 14 December 2026, 09:05:07 local time.
inline constexpr double kDate = 46370.37855324074;

/// Fixes what would otherwise come from the machine: the process-wide boundary, the character
/// set and header encoding (ISO-8859-1 with Q words, 8-bit transfer) and the date.
inline void MakeReproducible(TIdMessage& message) {
    TIdMIMEBoundaryStrings::Instance().SetBoundary(kBoundary);
    message.OnInitializeISO = [](TTransfer& transfer, char& letter, std::string& charSet) {
        transfer = TTransfer::bit8;
        letter = 'Q';
        charSet = "ISO-8859-1";
    };
    message.SetDate(kDate);
}

} // namespace veltro::test
