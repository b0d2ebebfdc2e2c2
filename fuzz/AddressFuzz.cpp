// The address item and list parsers on any text: they fill the fields or raise the parse
// error, nothing else. And items made of any names without control characters and plain
// addresses format to a text (one item, or a list) that parses back to those addresses, in
// their order: what the program formats, a server or a reader gets back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "message/IdEMailAddress.h"
#include "net/IdExceptionCore.h"

using namespace veltro::fuzz;

namespace {

bool HasControl(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) {
            return true;
        }
    }
    return false;
}

/// An address of atom characters with one "@", made from the text ("" when it has too few).
std::string PlainAddress(const std::string& text) {
    static const std::string atoms = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789!#$%&'*+-/=?^_`{|}~";
    std::string local;
    std::string domain;
    for (const char c : text) {
        if (atoms.find(c) != std::string::npos) {
            (local.size() <= domain.size() ? local : domain) += c;
        }
    }
    return local.empty() || domain.empty() ? "" : local + "@" + domain;
}

void ParseAnything(const std::string& text) {
    TIdEMailAddressItem item;
    TIdEMailAddressList list;
    try {
        item.SetText(text);
        item.Text();
    } catch (const EIdEmailParseError&) {
    }
    try {
        list.SetListText(text);
        list.ListText();
    } catch (const EIdEmailParseError&) {
    }
}

void CheckFormattedList(FuzzInput& input) {
    TIdEMailAddressList list;
    std::vector<std::string> addresses;
    while (!input.AtEnd()) {
        const std::string name = input.Text();
        const std::string address = PlainAddress(input.Text());
        if (HasControl(name) || address.empty()) {
            continue;
        }
        TIdEMailAddressItem* item = list.Add();
        item->SetName(name);
        item->SetAddress(address);
        addresses.push_back(address);

        TIdEMailAddressItem again;
        try {
            again.SetText(item->Text());
        } catch (const EIdEmailParseError&) {
            Fail("a formatted address parses", item->Text());
        }
        Check(again.Address() == address, "a formatted address reads back the same address",
              item->Text());
    }
    TIdEMailAddressList again;
    try {
        again.SetListText(list.ListText());
    } catch (const EIdEmailParseError&) {
        Fail("a formatted list parses", list.ListText());
    }
    std::vector<std::string> readBack;
    for (int i = 0; i < again.Count(); ++i) {
        readBack.push_back(again.Items(i)->Address());
    }
    Check(readBack == addresses, "a formatted list reads back the same addresses", list.ListText());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    if (input.Byte() & 1) {
        CheckFormattedList(input);
    } else {
        ParseAnything(input.Rest());
    }
    return 0;
}
