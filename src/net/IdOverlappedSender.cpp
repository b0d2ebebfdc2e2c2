/*
 * Runs a small pipeline between a writing thread and a sending thread. Write fills the current
 * block, HandOver queues it and takes a free one, and Run sends queued blocks and returns them to
 * the free list. Block indices change hands under one lock, while copying and transmitting happen
 * outside it. A failure in Run ends that thread and is raised again on the writing side.
 */
#include "net/IdOverlappedSender.h"

#include <algorithm>
#include <cstring>
#include <utility>

OverlappedSender::OverlappedSender(size_t blockSize, TransmitFunction transmit)
    : FBlockSize(blockSize), FTransmit(std::move(transmit)) {
    // The other blocks come with the thread: a small text needs one.
    FBlocks.emplace_back(blockSize);
}

OverlappedSender::~OverlappedSender() {
    Join();
}

void OverlappedSender::Write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        // With blocks of 10 and 4 bytes filled, writing 13 copies 6, hands the block over and puts
        // 7 in the next.
        const size_t count = std::min(bytes.size(), FBlockSize - FFill);
        std::memcpy(FBlocks[FCurrent].data() + FFill, bytes.data(), count);
        FFill += count;
        bytes = bytes.subspan(count);
        if (FFill == FBlockSize) {
            HandOver();
        }
    }
}

void OverlappedSender::HandOver() {
    std::unique_lock lock(FLock);
    RaiseFailure();
    if (!FThread.joinable()) {
        for (size_t block = 1; block < BlockCount; ++block) {
            // FBlocks grows before the thread exists, so Run can index it without the lock.
            FBlocks.emplace_back(FBlockSize);
            FFree.push_back(block);
        }
        // The thread waits for the lock, so FThread is set before it looks at it.
        FThread = std::thread([this] { Run(); });
    }
    FQueue.emplace_back(FCurrent, FFill);
    FFill = 0;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return !FFree.empty() || FFailure; });
    RaiseFailure();
    FCurrent = FFree.back();
    FFree.pop_back();
}

void OverlappedSender::Flush() {
    if (!FThread.joinable()) {
        // Zeroed before sending, so a raise does not make a later Flush send these bytes again.
        const size_t count = std::exchange(FFill, 0);
        if (count > 0) {
            FTransmit({FBlocks[FCurrent].data(), count});
        }
        return;
    }
    if (FFill > 0) {
        HandOver();
    }
    WaitForSent();
    std::lock_guard lock(FLock);
    RaiseFailure();
}

void OverlappedSender::Finish() {
    try {
        Flush();
    } catch (...) {
        Join();
        throw;
    }
    Join();
}

void OverlappedSender::WaitForSent() {
    if (!FThread.joinable()) {
        return;
    }
    std::unique_lock lock(FLock);
    // An empty queue is not enough: the block last taken from it may still be in transmission.
    FChanged.wait(lock, [this] { return (FQueue.empty() && !FSending) || FFailure; });
}

void OverlappedSender::Run() {
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FAbandoned || !FQueue.empty(); });
        if (FAbandoned) {
            return;
        }
        const auto [block, count] = FQueue.front();
        FQueue.pop_front();
        FSending = true;
        // Unlocked so the writer can go on; this block is neither queued nor free, so nobody
        // refills it.
        lock.unlock();
        std::exception_ptr failure;
        try {
            FTransmit({FBlocks[block].data(), count});
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        FSending = false;
        FFree.push_back(block);
        FChanged.notify_all();
        if (failure) {
            // Nothing after a failed block is sent, as on one thread.
            FFailure = failure;
            FQueue.clear();
            return;
        }
    }
}

void OverlappedSender::RaiseFailure() {
    if (FFailure) {
        std::rethrow_exception(FFailure);
    }
}

void OverlappedSender::Join() {
    if (!FThread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(FLock);
        FAbandoned = true;
        FChanged.notify_all();
    }
    FThread.join();
}
