/*
 * Checks how the DSN, RCPTFAILS and CHUNKING option strings turn into delivery settings, and how
 * refused recipients are printed. The DSN and RCPTFAILS cases go through Read, which fills an
 * otherwise default TSendOptions and hands it to ReadDeliverySettings; the chunking cases fill the
 * options themselves. Accepted values are compared field by field, refused ones by the text of the
 * EInvalidOption they raise.
 */
#include "app/DeliveryOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Raises.h"

namespace {

TDeliverySettings Read(const std::string& dsn, const std::string& rcptFails = "") {
    TSendOptions options;
    options.Dsn = dsn;
    options.RcptFails = rcptFails;
    return ReadDeliverySettings(options);
}

TEST(DeliveryOptions, WithoutTheOptionsNothingIsAskedAndEveryRefusalEndsTheSend) {
    const TDeliverySettings settings = Read("");
    EXPECT_FALSE(settings.Notification.Requested());
    EXPECT_FALSE(settings.AllowRecipientRefusals);
}

TEST(DeliveryOptions, DsnPartsInAnyOrderAndLetterCase) {
    struct Case {
        std::string value;
        std::string notify;
        std::string ret;
        std::string envid;
    };
    // Keywords come back in upper case and in the order typed, while envid keeps its case and
    // spaces. A part left out leaves its field empty. 100 characters is the longest envid taken;
    // the next test refuses 101.
    const Case cases[] = {
        {"notify=never", "NEVER", "", ""},
        {"NOTIFY=Success,delay;ret=hdrs", "SUCCESS,DELAY", "HDRS", ""},
        {"envid=Run 42;ret=FULL;notify=failure", "FAILURE", "FULL", "Run 42"},
        {"envid=" + std::string(100, 'x'), "", "", std::string(100, 'x')},
    };
    for (const Case& c : cases) {
        const TIdSMTPDeliveryNotification dsn = Read(c.value).Notification;
        EXPECT_EQ(dsn.Notify, c.notify) << c.value;
        EXPECT_EQ(dsn.Ret, c.ret) << c.value;
        EXPECT_EQ(dsn.EnvId, c.envid) << c.value;
    }
}

TEST(DeliveryOptions, AnUnknownDsnValueIsRefusedNamingTheOption) {
    // never excludes the other notify words, a repeat is refused both inside notify and as a
    // second notify part, and a trailing semicolon counts as an empty part.
    for (const std::string& value : std::vector<std::string>{
             "notify", "notify=", "notify=always", "notify=never,success", "notify=success,success",
             "ret=body", "envid=" + std::string(101, 'x'), "envid=a\tb", "size=10",
             "notify=never;notify=never", "notify=never;", "ret=full;;"}) {
        const std::string message = MessageOf<EInvalidOption>([&] { Read(value); });
        // Only the start is compared; it must quote the whole option value, not just the bad part.
        EXPECT_TRUE(message.starts_with("Invalid value \"" + value + "\" for /DSN[]: expected "))
            << message;
    }
}

TEST(DeliveryOptions, RcptFailsTakesAllowAlone) {
    EXPECT_TRUE(Read("", "allow").AllowRecipientRefusals);
    EXPECT_TRUE(Read("", "ALLOW").AllowRecipientRefusals);
    EXPECT_EQ(MessageOf<EInvalidOption>([&] { Read("", "yes"); }),
              "Invalid value \"yes\" for /RCPTFAILS[]: accepted is allow.");
}

TEST(DeliveryOptions, ChunkingUnlessNo) {
    struct Case {
        std::string value;
        bool chunking;
    };
    // An empty value means the default, which is chunking on.
    for (const Case& c : {Case{"", true}, Case{"yes", true}, Case{"No", false}}) {
        TSendOptions options;
        options.Chunking = c.value;
        EXPECT_EQ(ReadDeliverySettings(options).Chunking, c.chunking) << c.value;
    }
    TSendOptions options;
    options.Chunking = "off";
    EXPECT_EQ(MessageOf<EInvalidOption>([&] { ReadDeliverySettings(options); }),
              "Invalid value \"off\" for /CHUNKING[]: accepted are yes and no.");
}

TEST(DeliveryOptions, RefusedRecipientsAreShownOneALineAndCannotDriveTheTerminal) {
    EXPECT_EQ(RefusedRecipientsReport({}, true), "");
    // ESC and BEL in the second reply must come out as the visible text \x1B and \x07.
    EXPECT_EQ(RefusedRecipientsReport({{"bob@example.org", "550 5.1.1 no such user"},
                                       {"carol@example.org", "550 \x1b]0;owned\x07 no"}},
                                      true),
              "Recipient refused: bob@example.org: 550 5.1.1 no such user\r\n"
              "Recipient refused: carol@example.org: 550 \\x1B]0;owned\\x07 no\r\n");
}

} // namespace
