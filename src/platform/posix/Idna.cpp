#include "platform/Idna.h"

#include <idn2.h>

#include <memory>

std::string DomainToAscii(const std::string& domain) {
    char* ascii = nullptr;
    // UTS #46 processing without the transitional mappings (ß stays ß), as browsers and mail
    // programs do; the input is normalised to NFC first.
    const int result =
        idn2_to_ascii_8z(domain.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, decltype(&idn2_free)> owned(ascii, idn2_free);
    if (result != IDN2_OK) {
        throw EIdnaError(idn2_strerror(result));
    }
    return owned.get();
}
