// Domain names as A-labels, from the system's IDNA library.
#include "platform/Idna.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Raises.h"

namespace {

TEST(DomainToAscii, LabelsThatAreNotAsciiBecomeALabels) {
    struct Case {
        std::string domain;
        std::string ascii;
    };
    const Case cases[] = {
        {"example.org", "example.org"},
        {"m\xc3\xbcller.test", "xn--mller-kva.test"},
        {"M\xc3\x9cLLER.test", "xn--mller-kva.test"}, // case folded (UTS #46)
        {"\xe4\xbe\x8b\xe5\xad\x90.\xe6\xb5\x8b\xe8\xaf\x95", "xn--fsqu00a.xn--0zwm56d"},
        {"stra\xc3\x9f"
         "e.test",
         "xn--strae-oqa.test"}, // ß is kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DomainToAscii(c.domain), c.ascii) << c.domain;
    }
}

TEST(DomainToAscii, ANameTheRulesRefuseRaises) {
    // A label of more than 63 octets in its ASCII form.
    const std::string tooLong = std::string(70, 'a') + "\xc3\xbc.test";
    EXPECT_FALSE(MessageOf<EIdnaError>([&] { DomainToAscii(tooLong); }).empty());
}

} // namespace
