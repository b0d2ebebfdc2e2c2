#include "app/RunTimeouts.h"

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/Raises.h"

namespace {

TEST(RunTimeouts, WithoutTheOptionTheRfc5321ClientTimeoutsAndAMinuteToConnect) {
    const TRunTimeouts timeouts = ReadRunTimeouts("");
    EXPECT_EQ(timeouts.Connect, 60000);
    EXPECT_EQ(timeouts.Read, 300000);
    EXPECT_EQ(timeouts.Steps.Data, 120000);
    EXPECT_EQ(timeouts.Steps.DataBlock, 180000);
    EXPECT_EQ(timeouts.Steps.EndOfData, 600000);
    EXPECT_EQ(timeouts.Steps.Reply, 300000);
}

TEST(RunTimeouts, OneValueForEveryWait) {
    for (const auto& [value, ms] : {std::pair<std::string, int32_t>{"30", 30000},
                                    {"0", 0},
                                    {"2147483", 2147483000},
                                    {"007", 7000}}) {
        const TRunTimeouts timeouts = ReadRunTimeouts(value);
        for (int32_t wait :
             {timeouts.Connect, timeouts.Read, timeouts.Steps.Data, timeouts.Steps.DataBlock,
              timeouts.Steps.EndOfData, timeouts.Steps.Reply}) {
            EXPECT_EQ(wait, ms) << value;
        }
    }
}

TEST(RunTimeouts, AnythingButWholeSecondsInRangeIsRefused) {
    for (const std::string value : {"abc", "-1", "1.5", " 30", "30s", "2147484", "99999999999"}) {
        EXPECT_EQ(MessageOf<EInvalidOption>([&] { ReadRunTimeouts(value); }),
                  "Invalid /TIMEOUT value \"" + value +
                      "\": whole seconds from 0 (no limit) to 2147483 are expected")
            << value;
    }
}

TEST(RunTimeouts, TheClientGetsThem) {
    TIdSMTP client;
    ApplyRunTimeouts(client, ReadRunTimeouts(""));
    EXPECT_EQ(client.ConnectTimeout(), 60000);
    EXPECT_EQ(client.ReadTimeout(), 300000);
    EXPECT_EQ(client.StepTimeouts().EndOfData, 600000);
}

} // namespace
