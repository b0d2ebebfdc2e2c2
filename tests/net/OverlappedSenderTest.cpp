/*
 * Drives OverlappedSender through a recording transmit function and checks what reaches it: blocks
 * of 1000 bytes in writing order, the thread they went out on, how a failure comes back, and what
 * destruction leaves unsent. The tests feed it through WriteInPieces and compare the outcome with
 * Recorder's lists. Recorder can be filled from the sender's own thread, so the tests read it only
 * once Finish has returned or the sender is destroyed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/IdOverlappedSender.h"

namespace {

constexpr size_t kBlock = 1000;

/// Records every block it is given and the thread that sent it; can fail at one block.
struct Recorder {
    std::mutex Lock;
    std::vector<std::string> Blocks;
    std::vector<std::thread::id> Threads;
    size_t FailAt = SIZE_MAX;

    OverlappedSender::TransmitFunction Transmit() {
        return [this](std::span<const uint8_t> bytes) {
            // Slow enough that the writer runs ahead and blocks wait for each other.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard lock(Lock);
            // The number stored so far is the index of the current block: with FailAt 2, blocks 0
            // and 1 are stored and the third throws before it is stored. The default SIZE_MAX is
            // never reached, so nothing fails.
            if (Blocks.size() == FailAt) {
                throw std::runtime_error("send failed at block " + std::to_string(FailAt));
            }
            Blocks.emplace_back(bytes.begin(), bytes.end());
            Threads.push_back(std::this_thread::get_id());
        };
    }
};

/// Bytes 0, 1, 2, ... written in pieces of growing sizes.
std::string WriteInPieces(OverlappedSender& sender, size_t total) {
    std::string written;
    // Piece sizes run 1, 4, 13, 40, 121, 364, 1093, 969 and so on, so writes end inside blocks as
    // well as run across block ends.
    for (size_t piece = 1; written.size() < total; piece = piece * 3 % 2311 + 1) {
        std::string bytes;
        for (size_t i = 0; i < piece && written.size() + bytes.size() < total; ++i) {
            // 251 does not divide the block size, so neighbouring blocks start with different
            // bytes (0, then 247) and a swap shows.
            bytes.push_back(static_cast<char>((written.size() + bytes.size()) % 251));
        }
        sender.Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        written += bytes;
    }
    return written;
}

TEST(OverlappedSender, SendsWholeBlocksInOrderOnASecondThread) {
    Recorder recorder;
    std::string written;
    {
        OverlappedSender sender(kBlock, recorder.Transmit());
        written = WriteInPieces(sender, 20 * kBlock + 17);
        EXPECT_TRUE(sender.Overlapping());
        sender.Finish();
    }
    std::string sent;
    for (size_t i = 0; i < recorder.Blocks.size(); ++i) {
        // 20017 bytes make 20 blocks of 1000 and a last one of 17, which is sent by Finish.
        EXPECT_EQ(recorder.Blocks[i].size(), i + 1 < recorder.Blocks.size() ? kBlock : 17u);
        EXPECT_NE(recorder.Threads[i], std::this_thread::get_id());
        sent += recorder.Blocks[i];
    }
    EXPECT_TRUE(sent == written);
}

TEST(OverlappedSender, LessThanABlockIsSentOnTheCallersThread) {
    Recorder recorder;
    OverlappedSender sender(kBlock, recorder.Transmit());
    WriteInPieces(sender, kBlock - 1);
    sender.Finish();
    EXPECT_FALSE(sender.Overlapping());
    ASSERT_EQ(recorder.Blocks.size(), 1u);
    EXPECT_EQ(recorder.Threads[0], std::this_thread::get_id());
}

TEST(OverlappedSender, AFailedBlockIsRaisedToTheWriterAndNothingAfterItIsSent) {
    Recorder recorder;
    recorder.FailAt = 2;
    std::string failure;
    {
        OverlappedSender sender(kBlock, recorder.Transmit());
        try {
            // The failure may surface in a later Write or only in Finish, depending on timing, so
            // both calls sit inside the try.
            WriteInPieces(sender, 50 * kBlock);
            sender.Finish();
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        // Raised again by every later call, so that a last flush cannot hide it.
        EXPECT_THROW(sender.Finish(), std::runtime_error);
    }
    EXPECT_EQ(failure, "send failed at block 2");
    EXPECT_EQ(recorder.Blocks.size(), 2u);
}

TEST(OverlappedSender, DestroyingItStopsTheThreadWithoutSendingTheRest) {
    Recorder recorder;
    {
        OverlappedSender sender(kBlock, recorder.Transmit());
        WriteInPieces(sender, 10 * kBlock + 5);
    }
    // Blocks already handed over may have gone; the partly filled one never does.
    EXPECT_LE(recorder.Blocks.size(), 10u);
    for (const std::string& block : recorder.Blocks) {
        EXPECT_EQ(block.size(), kBlock);
    }
}

} // namespace
