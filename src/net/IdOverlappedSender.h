// Sending beside writing: the bytes written are collected in blocks of a fixed size, and each
// full block is sent by a second thread while the caller fills the next one (encoding the
// message text, for the data phase). Three blocks are in rotation, so memory stays flat.
// Whatever transmit reaches (an I/O handler) must outlive the sender, or at least its Finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class OverlappedSender {
public:
    /// Blocks in rotation: one being filled, one being sent, one ready to be sent.
    static constexpr size_t BlockCount = 3;
    /// Sends a whole block; raises on failure.
    using TransmitFunction = std::function<void(std::span<const uint8_t>)>;

    /// Blocks of blockSize bytes, each sent with transmit (on the second thread, or on the
    /// caller's when no block ever filled up).
    OverlappedSender(size_t blockSize, TransmitFunction transmit);
    /// Stops without sending what is not yet being sent, and waits for the thread: nothing is
    /// left running. Never raises.
    ~OverlappedSender();
    OverlappedSender(const OverlappedSender&) = delete;
    OverlappedSender& operator=(const OverlappedSender&) = delete;

    /// Copies the bytes into the current block; every block that fills up goes to the
    /// sending thread (started with the first one), waiting for a free block when all are in
    /// use. A failure of the sending thread is raised here, as it was raised there; nothing
    /// after the failed block is sent.
    void Write(std::span<const uint8_t> bytes);
    /// Sends the partly filled block after the others and waits until all are sent; raises a
    /// failure. Without a thread (fewer bytes than a block were ever written) the rest is sent
    /// on the caller's thread, so a small text starts no thread.
    void Flush();
    /// Flush, then ends the thread (also when Flush raised). The sender is done afterwards.
    void Finish();
    /// Waits until every block handed over is sent (the partly filled one stays); a failure
    /// is kept for the next Write or Finish. Never raises.
    void WaitForSent();
    /// Drops the bytes of the partly filled block.
    void Discard() { FFill = 0; }
    /// Bytes written and not yet handed over.
    size_t Buffered() const { return FFill; }
    /// Whether the caller is the sending thread.
    bool OnSendingThread() const { return std::this_thread::get_id() == FThread.get_id(); }
    /// Whether a second thread was started.
    bool Overlapping() const { return FThread.joinable(); }

private:
    /// Queues the current block and takes a free one.
    void HandOver();
    /// The sending thread: sends queued blocks in order until stopped or failed.
    void Run();
    /// Raises the sending thread's failure (again at every later call).
    void RaiseFailure();
    /// Stops the thread without sending what it has not begun, and waits for it.
    void Join();

    const size_t FBlockSize;
    TransmitFunction FTransmit;
    std::vector<std::vector<uint8_t>> FBlocks;
    /// The block being filled, and how many bytes it holds.
    size_t FCurrent = 0;
    size_t FFill = 0;

    std::mutex FLock;
    std::condition_variable FChanged;
    /// Blocks handed over and not yet sent, in order: (block, byte count).
    std::deque<std::pair<size_t, size_t>> FQueue;
    /// Blocks neither being filled nor handed over.
    std::vector<size_t> FFree;
    /// The block the thread is sending (not in the queue, not free).
    bool FSending = false;
    bool FAbandoned = false;
    std::exception_ptr FFailure;
    std::thread FThread;
};
