#include <gtest/gtest.h>

#include "app/SendProgress.h"
#include "message/IdAttachmentFile.h"
#include "platform/Streams.h"
#include "support/TempDir.h"

using veltro::test::TempDir;

namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point Now{};
    TSendProgress::Clock Function() {
        return [this] { return Now; };
    }
};

} // namespace

TEST(ProgressText, ShowsDoneTotalRateAndTimeLeft) {
    const struct {
        int64_t Done, Total;
        double Seconds;
        const char* Text;
    } cases[] = {
        {0, 200'000'000, 0, "0.0 MB of 200.0 MB"},
        {50'000'000, 200'000'000, 2, "50.0 MB of 200.0 MB, 25.0 MB/s, 0:06 left"},
        {1'000'000, 200'000'000, 1, "1.0 MB of 200.0 MB, 1.0 MB/s, 3:19 left"},
        // An estimated total the sent bytes overtake is raised to them.
        {6'000'000, 5'000'000, 1, "6.0 MB of 6.0 MB, 6.0 MB/s, 0:00 left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressText(c.Done, c.Total, c.Seconds), c.Text);
    }
}

TEST(SendProgress, DrawsOnWorkBeginRedrawsAtMostEvery100MsAndClearsAtTheEnd) {
    StringStream out;
    ManualClock clock;
    TSendProgress progress(out, 10'000'000, clock.Function());
    TIdComponent client;
    progress.Attach(client);

    client.BeginWorkPhase(TWorkMode::wmWrite, 0);
    client.AddWork(TWorkMode::wmRead, 999); // reads are not the message going out
    clock.Now += 50ms;
    client.AddWork(TWorkMode::wmWrite, 1'000'000); // too soon to redraw
    clock.Now += 50ms;
    client.AddWork(TWorkMode::wmWrite, 1'000'000);
    client.EndWorkPhase(TWorkMode::wmWrite);

    EXPECT_EQ(out.DataString(), "\r\x1b[K0.0 MB of 10.0 MB"
                                "\r\x1b[K2.0 MB of 10.0 MB, 20.0 MB/s, 0:00 left"
                                "\r\x1b[K");
}

TEST(SendProgress, ALineStillShownIsClearedWhenTheSendFails) {
    StringStream out;
    {
        TSendProgress progress(out, 10'000'000);
        progress.Begin();
    }
    EXPECT_EQ(out.DataString(), "\r\x1b[K0.0 MB of 10.0 MB\r\x1b[K");
}

TEST(EstimatedMessageSize, CountsBodyLinesAndAttachmentsAsBase64) {
    TempDir dir;
    TIdMessage message;
    message.Body().Add("Hello");
    message.Body().Add("");
    message.MessageParts().Add<TIdAttachmentFile>(dir.WriteFile("a.bin", std::string(570, 'x')));
    message.MessageParts().Add<TIdAttachmentFile>(dir.WriteFile("b.bin", std::string(58, 'x')));

    EXPECT_EQ(EstimatedMessageSize(message), 7 + 2 + 10 * 78 + 2 * 78);
}
