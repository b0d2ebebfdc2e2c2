/*
 * Turns host texts into addresses and back, and wraps the raw socket calls so that a failure
 * becomes an exception. IPv6 texts pass through a list of eight 16-bit groups: IPv6Groups parses
 * and checks them, GroupsToText writes them out, and the byte conversions use the same list. Raw
 * results go through CheckCallResult, which fetches the last error and leaves the choice of
 * exception to RaiseForErrorCode.
 */
#include "net/IdStackBSDBase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "platform/Format.h"

namespace {

struct ErrorText {
    int32_t Code;
    const char* Text;
};

constexpr ErrorText ErrorTexts[] = {
    {10004, RSStackEINTR},           {10009, RSStackEBADF},        {10013, RSStackEACCES},
    {10014, RSStackEFAULT},          {10022, RSStackEINVAL},       {10024, RSStackEMFILE},
    {10035, RSStackEWOULDBLOCK},     {10036, RSStackEINPROGRESS},  {10037, RSStackEALREADY},
    {10038, RSStackENOTSOCK},        {10039, RSStackEDESTADDRREQ}, {10040, RSStackEMSGSIZE},
    {10041, RSStackEPROTOTYPE},      {10042, RSStackENOPROTOOPT},  {10043, RSStackEPROTONOSUPPORT},
    {10044, RSStackESOCKTNOSUPPORT}, {10045, RSStackEOPNOTSUPP},   {10046, RSStackEPFNOSUPPORT},
    {10047, RSStackEAFNOSUPPORT},    {10048, RSStackEADDRINUSE},   {10049, RSStackEADDRNOTAVAIL},
    {10050, RSStackENETDOWN},        {10051, RSStackENETUNREACH},  {10052, RSStackENETRESET},
    {10053, RSStackECONNABORTED},    {10054, RSStackECONNRESET},   {10055, RSStackENOBUFS},
    {10056, RSStackEISCONN},         {10057, RSStackENOTCONN},     {10058, RSStackESHUTDOWN},
    {10059, RSStackETOOMANYREFS},    {10060, RSStackETIMEDOUT},    {10061, RSStackECONNREFUSED},
    {10062, RSStackELOOP},           {10063, RSStackENAMETOOLONG}, {10064, RSStackEHOSTDOWN},
    {10065, RSStackEHOSTUNREACH},    {10066, RSStackENOTEMPTY},    {11001, RSStackHOST_NOT_FOUND},
};

bool IsDecimalByte(const std::string& field, int& value) {
    // At most three digits, so std::stoi cannot overflow and 999 is the largest value that reaches
    // the range test. Leading zeros are accepted and read as decimal: "010" is 10.
    if (field.empty() || field.size() > 3 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    value = std::stoi(field);
    return value <= 255;
}

bool IsHexGroup(const std::string& group, int& value) {
    // Four hex digits reach at most FFFF, so each accepted group fits in 16 bits. An empty group
    // fails, which rejects a stray single colon at either end of a literal.
    if (group.empty() || group.size() > 4 ||
        !std::all_of(group.begin(), group.end(), [](char c) { return std::isxdigit(c) != 0; })) {
        return false;
    }
    value = std::stoi(group, nullptr, 16);
    return true;
}

std::vector<std::string> SplitAt(const std::string& text, char delimiter) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(delimiter, start);
        // For the last field end is npos, and substr cuts the oversized length down to the rest of
        // the text. An empty text or a trailing delimiter therefore yields an empty field, which
        // the callers' field checks refuse.
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return fields;
        }
        start = end + 1;
    }
}

// The 16-bit groups of one side of a "::" (empty side: no groups); false when malformed. A
// dotted IPv4 part is allowed as the last field when lastMayBeDotted.
bool ParseGroups(const std::string& text, bool lastMayBeDotted, std::vector<int>& groups) {
    if (text.empty()) {
        return true;
    }
    const auto fields = SplitAt(text, ':');
    for (size_t i = 0; i < fields.size(); ++i) {
        int value = 0;
        if (fields[i].find('.') != std::string::npos) {
            uint8_t quad[4];
            if (!lastMayBeDotted || i + 1 != fields.size() ||
                !TIdStackBSDBase::TextToAddress(fields[i], TIdIPVersion::Id_IPv4, quad)) {
                return false;
            }
            groups.push_back(quad[0] << 8 | quad[1]);
            groups.push_back(quad[2] << 8 | quad[3]);
        } else if (IsHexGroup(fields[i], value)) {
            groups.push_back(value);
        } else {
            return false;
        }
    }
    return true;
}

// The eight groups of an IPv6 literal; false when the text is not one.
bool IPv6Groups(const std::string& text, std::vector<int>& groups) {
    // Rejects texts with too many separators before any splitting is done.
    if (std::count(text.begin(), text.end(), ':') > 7 ||
        std::count(text.begin(), text.end(), '.') > 3) {
        return false;
    }
    const size_t gap = text.find("::");
    if (gap == std::string::npos) {
        // Without a "::" nothing can be filled in, so exactly eight groups must be written out; a
        // dotted ending counts as two of them. An empty text parses to no groups and fails here.
        return ParseGroups(text, true, groups) && groups.size() == 8;
    }
    // A second "::" would leave the lengths of the two gaps open. Searching from gap + 1 rather
    // than gap + 2 also catches ":::".
    if (text.find("::", gap + 1) != std::string::npos) {
        return false;
    }
    std::vector<int> tail;
    // A dotted part may only end the whole literal, so it is refused before the gap. The limit of
    // 7 means that "::" stands for at least one zero group.
    if (!ParseGroups(text.substr(0, gap), false, groups) ||
        !ParseGroups(text.substr(gap + 2), true, tail) || groups.size() + tail.size() > 7) {
        return false;
    }
    // Pads the front with zeros up to where the tail begins: "1::2:3" has one group before and two
    // after, so the front grows to 6 and the result is 1:0:0:0:0:0:2:3.
    groups.resize(8 - tail.size(), 0);
    groups.insert(groups.end(), tail.begin(), tail.end());
    return true;
}

std::string GroupsToText(const std::vector<int>& groups) {
    std::string text;
    for (size_t i = 0; i < groups.size(); ++i) {
        char group[8];
        // Groups are at most FFFF, so four digits and the terminator fit in the buffer.
        std::snprintf(group, sizeof group, "%X", groups[i]);
        if (i > 0) {
            text += ':';
        }
        text += group;
    }
    return text;
}

} // namespace

TIdStackBSDBase* GBSDStack() {
    // The cast is unchecked, so any class given to SetStackClass must make a stack derived from
    // TIdStackBSDBase. Without an instance the result is null.
    return static_cast<TIdStackBSDBase*>(GStack());
}

int32_t AddressFamilyOf(TIdIPVersion ipVersion) {
    return ipVersion == TIdIPVersion::Id_IPv6 ? Id_PF_INET6 : Id_PF_INET4;
}

std::string TIdStackBSDBase::ResolveToAddress(const std::string& host, TIdIPVersion ipVersion) {
    if (ipVersion == TIdIPVersion::Id_IPv4) {
        if (TextEqualsNoCase(host, "LOCALHOST")) {
            return "127.0.0.1";
        }
        return IsDottedQuad(host) ? host : LookupHostAddress(host, TIdIPVersion::Id_IPv4);
    }
    // An empty result marks a text that is no IPv6 literal, and only then is a lookup made: "::1"
    // returns as 0:0:0:0:0:0:0:1, while "localhost" is looked up for this version.
    const std::string normalised = NormaliseIPv6(host);
    return normalised.empty() ? LookupHostAddress(host, TIdIPVersion::Id_IPv6) : normalised;
}

bool TIdStackBSDBase::IsDottedQuad(const std::string& text) {
    std::string rest = text;
    for (int field = 0; field < 4; ++field) {
        int value = 0;
        if (!IsDecimalByte(CutAtDelimiter(rest, "."), value)) {
            return false;
        }
    }
    // Exactly three dots are required besides the four valid fields, so "1.2.3.4." with its fourth
    // dot is refused.
    return rest.empty() && std::count(text.begin(), text.end(), '.') == 3;
}

std::string TIdStackBSDBase::NormaliseIPv6(const std::string& text) {
    std::vector<int> groups;
    return IPv6Groups(text, groups) ? GroupsToText(groups) : std::string();
}

std::string TIdStackBSDBase::AddressToText(const uint8_t* bytes, TIdIPVersion ipVersion) {
    if (ipVersion == TIdIPVersion::Id_IPv4) {
        return Format("%d.%d.%d.%d", {bytes[0], bytes[1], bytes[2], bytes[3]});
    }
    std::vector<int> groups;
    for (int i = 0; i < 16; i += 2) {
        // Address bytes are in network order, high byte first: hex 20 and 01 give the group 2001.
        groups.push_back(bytes[i] << 8 | bytes[i + 1]);
    }
    return GroupsToText(groups);
}

bool TIdStackBSDBase::TextToAddress(const std::string& text, TIdIPVersion ipVersion,
                                    uint8_t* bytes) {
    if (ipVersion == TIdIPVersion::Id_IPv4) {
        // The whole text is checked before the first byte is written, so on false the output is
        // untouched. The caller provides room for 4 bytes, or 16 for IPv6.
        if (!IsDottedQuad(text)) {
            return false;
        }
        const auto fields = SplitAt(text, '.');
        for (size_t i = 0; i < 4; ++i) {
            bytes[i] = static_cast<uint8_t>(std::stoi(fields[i]));
        }
        return true;
    }
    std::vector<int> groups;
    if (!IPv6Groups(text, groups)) {
        return false;
    }
    for (size_t i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xFF);
    }
    return true;
}

TIdStackSocketHandle TIdStackBSDBase::CreateSocket(int type, int protocol, bool overlapped,
                                                   TIdIPVersion ipVersion) {
    return static_cast<TIdStackSocketHandle>(
        CheckCallResult(RawSocket(AddressFamilyOf(ipVersion), type, protocol, overlapped)));
}

int32_t TIdStackBSDBase::ReceiveBytes(TIdStackSocketHandle handle, TIdBytes& buffer) {
    // The buffer's current size is the limit and it is not resized here, so the caller must size
    // it beforehand and use only the returned count.
    return static_cast<int32_t>(
        CheckCallResult(RawReceive(handle, buffer.data(), static_cast<int64_t>(buffer.size()))));
}

int32_t TIdStackBSDBase::SendBytes(TIdStackSocketHandle handle, std::span<const uint8_t> bytes) {
    // Nothing to send makes no system call, so it raises no error even on a closed handle.
    if (bytes.empty()) {
        return 0;
    }
    // Capped so that the count fits the 32-bit result. A longer span is sent only in part, and the
    // caller must go on from the returned count.
    const auto length = static_cast<int64_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    return static_cast<int32_t>(CheckCallResult(RawSend(handle, bytes.data(), length)));
}

std::string TIdStackBSDBase::SocketErrorText(int32_t code) {
    for (const auto& entry : ErrorTexts) {
        if (entry.Code == code) {
            return entry.Text;
        }
    }
    return std::string();
}

int64_t TIdStackBSDBase::CheckCallResult(int64_t result) {
    if (result == Id_SOCKET_ERROR) {
        // The error number is read at once, because a later socket call could replace it.
        RaiseForErrorCode(LastSocketError());
    }
    return result;
}

void TIdStackBSDBase::RaiseForErrorCode(int32_t code) {
    const std::string message = Format(RSStackError, {code, SocketErrorText(code)});
    // The separate type lets callers tell an invalid handle from other socket errors by the
    // exception class; both carry the code and the same message form.
    if (code == Id_WSAENOTSOCK) {
        throw EIdNotASocket(code, message);
    }
    throw EIdSocketError(code, message);
}
